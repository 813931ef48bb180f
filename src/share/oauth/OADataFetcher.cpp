/*
 * Runs an asynchronous fetch to completion on the calling thread. It spins the current run loop in
 * a private mode until one of the fetcher's callbacks sets a flag. It then passes the ticket and
 * reply to didFinish or to didFail, whichever is set.
 */
#include "share/oauth/OADataFetcher.h"

#include "kit/foundation/RunLoop.h"

namespace tolva {

void OADataFetcher::fetchDataWithRequest(kit::Ref<OAMutableURLRequest> request,
                                         const OAAsynchronousDataFetcher::DidFinish& didFinish,
                                         const OAAsynchronousDataFetcher::DidFail& didFail) {
  // The asynchronous fetch in a mode of its own (so nothing else of this
  // thread's loop runs meanwhile), with the same bound on the reply.
  static const std::string kMode = "tolva.OADataFetcher";
  // Set by either callback, and the loop below spins until it is true. The callbacks capture these
  // locals by reference, so they must run before this frame returns.
  bool done = false;
  bool failed = false;
  kit::Ref<OAServiceTicket> ticket;
  kit::Ref<kit::Data> data;
  kit::Ref<kit::Error> error;
  kit::Ref<OAAsynchronousDataFetcher> fetcher = OAAsynchronousDataFetcher::asynchronousFetcherWithRequest(
      request,
      [&](OAServiceTicket& t, kit::Data* d) {
        ticket = kit::Ref<OAServiceTicket>(&t);
        data = kit::Ref<kit::Data>(d);
        done = true;
      },
      [&](OAServiceTicket& t, kit::Error* e) {
        ticket = kit::Ref<OAServiceTicket>(&t);
        error = kit::Ref<kit::Error>(e);
        failed = done = true;
      });
  fetcher->startInMode(kMode);
  kit::RunLoop& loop = kit::RunLoop::current();
  while (!done) loop.runMode(kMode, kit::RunLoop::kDistantFuture);
  // A missing response or missing data counts as failure even when the fetcher reported success.
  // didFail then gets a new ticket for the same request and response, built with no data and
  // false.
  if (failed || !ticket->response() || !data) {
    kit::Ref<OAServiceTicket> failure(new OAServiceTicket(request, ticket->response(), nullptr, false));
    if (didFail) didFail(*failure, error.get());
    return;
  }
  if (didFinish) didFinish(*ticket, data.get());
}

}  // namespace tolva
