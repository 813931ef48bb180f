/*
 * Drives one URLConnection for a request and turns its delegate calls into a single didFinish or
 * didFail call. begin clears the reply buffer, takes a self-reference, prepares the request and
 * opens the connection, either started at once or scheduled in a given run-loop mode. The delegate
 * methods collect the response and its bytes. finishWith drops the self-reference and both
 * callbacks before invoking one of them with a ticket. cancel clears the same state without
 * calling back.
 */
#include "share/oauth/OAAsynchronousDataFetcher.h"

#include "kit/net/HTTPURLResponse.h"
#include "share/core/ShareReply.h"

namespace tolva {
namespace {

bool accepted(kit::URLResponse* response) {
  auto* http = dynamic_cast<kit::HTTPURLResponse*>(response);
  // A missing or non-HTTP response never counts as succeeded. Any HTTP status below 400 does.
  return http && http->statusCode() < 400;
}

}  // namespace

kit::Ref<OAAsynchronousDataFetcher> OAAsynchronousDataFetcher::asynchronousFetcherWithRequest(
    kit::Ref<OAMutableURLRequest> request, DidFinish didFinish, DidFail didFail) {
  return kit::Ref<OAAsynchronousDataFetcher>(
      new OAAsynchronousDataFetcher(std::move(request), std::move(didFinish), std::move(didFail)));
}

OAAsynchronousDataFetcher::OAAsynchronousDataFetcher(kit::Ref<OAMutableURLRequest> request, DidFinish didFinish,
                                                     DidFail didFail)
    : request_(std::move(request)), didFinish_(std::move(didFinish)), didFail_(std::move(didFail)) {}

OAAsynchronousDataFetcher::~OAAsynchronousDataFetcher() {
  if (connection_) connection_->cancel();
}

void OAAsynchronousDataFetcher::start() { begin(nullptr); }

void OAAsynchronousDataFetcher::startInMode(const std::string& mode) { begin(&mode); }

void OAAsynchronousDataFetcher::begin(const std::string* mode) {
  // A second start is ignored while a load is running or still holds its self-reference.
  if (connection_ || self_) return;
  responseData_ = kit::MutableData::data();
  self_ = kit::Ref<OAAsynchronousDataFetcher>(this);
  // A missing request or URL fails at once through didFail, with a null error.
  if (!request_ || !request_->url()) {
    finishWith(true, nullptr);
    return;
  }
  request_->prepare();
  connection_ = kit::Ref<kit::URLConnection>(new kit::URLConnection(*request_, this, !mode));
  // With a mode, the connection is made without starting, then scheduled in that mode of the
  // current run loop and started explicitly.
  if (mode) {
    connection_->scheduleInRunLoop(kit::RunLoop::current(), *mode);
    connection_->start();
  }
}

void OAAsynchronousDataFetcher::cancel() {
  if (connection_) connection_->cancel();
  connection_ = nullptr;
  didFinish_ = nullptr;
  didFail_ = nullptr;
  self_ = nullptr;  // may free this object: nothing may follow
}

void OAAsynchronousDataFetcher::didReceiveResponse(kit::URLConnection&, kit::URLResponse& response) {
  response_ = kit::Ref<kit::URLResponse>(&response);
  // Each new response restarts the buffer, so only the body that follows the last response is
  // kept.
  responseData_ = kit::MutableData::data();
}

void OAAsynchronousDataFetcher::didReceiveData(kit::URLConnection& connection, kit::Data& data) {
  // A false result means the reply would go past ShareReply's limit. The load is then cancelled
  // and fails with tooLongError.
  if (ShareReply::append(*responseData_, data)) return;
  connection.cancel();
  finishWith(true, ShareReply::tooLongError(request_->url()).get());
}

void OAAsynchronousDataFetcher::didFinishLoading(kit::URLConnection&) { finishWith(false, nullptr); }

void OAAsynchronousDataFetcher::didFailWithError(kit::URLConnection&, kit::Error& error) { finishWith(true, &error); }

void OAAsynchronousDataFetcher::finishWith(bool failed, kit::Error* error) {
  // Moving self_ into a local keeps the object alive until this method returns, even if a callback
  // drops every other reference.
  kit::Ref<OAAsynchronousDataFetcher> keep = std::move(self_);
  connection_ = nullptr;
  DidFinish finish = std::move(didFinish_);
  DidFail fail = std::move(didFail_);
  didFinish_ = nullptr;
  didFail_ = nullptr;
  // Callbacks are taken out and cleared before either runs, so a later finish or cancel finds
  // none. A failed ticket carries no data and is never marked succeeded.
  if (failed) {
    kit::Ref<OAServiceTicket> ticket(new OAServiceTicket(request_, response_, nullptr, false));
    if (fail) fail(*ticket, error);
    return;
  }
  kit::Ref<kit::Data> data = responseData_;
  kit::Ref<OAServiceTicket> ticket(new OAServiceTicket(request_, response_, data, accepted(response_.get())));
  if (finish) finish(*ticket, data.get());
}

}  // namespace tolva
