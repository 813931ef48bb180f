/*
 * Implements the base stream's client bookkeeping and the two synchronous streams, one over a Data
 * and one over a regular file. Both derive from SynchronousStream, which imitates an asynchronous
 * stream: when scheduled on a run loop, a signalled RunLoopSource calls deliver(), which reports
 * bytes-available while the stream is open, then end or error once each. Each read() counts
 * progress through noteRead(); deliver() signals again only after a callback in which the client
 * read, so a client that stops reading stops the callbacks. open(), setClient() and scheduling
 * signal the source again.
 */
#include "kit/net/InputStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "kit/foundation/FileManager.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/RunLoopSource.h"

namespace kit {

// A null client also clears the event mask, so later deliveries have nothing to call.
bool InputStream::setClient(unsigned events, Client client) {
  clientEvents_ = client ? events : 0;
  client_ = std::move(client);
  return true;
}

// The base stream ignores scheduling; only SynchronousStream overrides it here.
void InputStream::scheduleInRunLoop(RunLoop&, const std::string&) {}
void InputStream::unscheduleFromRunLoop(RunLoop&, const std::string&) {}

namespace {

// A stream that answers reads at once. Scheduled on a loop with a client, it tells the client
// bytes are available while it is open (again after each callback in which the client read),
// then that it ended or failed, as an asynchronous stream would.
class SynchronousStream : public InputStream {
 public:
  // Invalidating the source keeps a signal that is still pending from reaching this stream.
  ~SynchronousStream() override {
    if (source_) source_->invalidate();
  }
  bool setClient(unsigned events, Client client) override {
    InputStream::setClient(events, std::move(client));
    kick();
    return true;
  }
  // Scheduling again first removes the stream from its previous loop and mode, so the stream is on
  // only one loop and mode at a time.
  void scheduleInRunLoop(RunLoop& loop, const std::string& mode) override {
    if (scheduled_) unscheduleFromRunLoop(*loop_, mode_);
    // The source is reused when the loop stays the same and rebuilt only for another loop.
    if (!source_ || loop_.get() != &loop) {
      if (source_) source_->invalidate();
      // The source holds only a weak reference, so it does not keep the stream alive.
      WeakRef<SynchronousStream> weak(this);
      source_ = make<RunLoopSource>([weak] {
        if (auto s = weak.lock()) s->deliver();
      });
    }
    loop_ = loop.shared_from_this();
    mode_ = mode;
    scheduled_ = true;
    loop.addSource(source_, mode);
    kick();
  }
  void unscheduleFromRunLoop(RunLoop& loop, const std::string& mode) override {
    // A loop or mode other than the one scheduled is ignored.
    if (!scheduled_ || loop_.get() != &loop || mode_ != mode) return;
    loop.removeSource(source_, mode);
    scheduled_ = false;
  }

 protected:
  void kick() {
    if (scheduled_ && source_) source_->signal();
  }
  // Called by read(): the client made progress.
  void noteRead() { ++reads_; }

 private:
  // Runs on the loop when the source fires. Nothing happens while unscheduled or without a client,
  // or in the NotOpen and Closed states.
  void deliver() {
    if (!scheduled_ || !client_) return;
    // The client may drop its last reference to the stream during the call; this reference keeps
    // the stream alive until deliver() returns.
    Ref<InputStream> self(this);
    // A copy, so the client can replace or clear itself during the call.
    Client client = client_;
    switch (streamStatus()) {
      case Status::Open: {
        const uint64_t before = reads_;
        if (clientEvents_ & kEventHasBytesAvailable) client(*this, kEventHasBytesAvailable);
        if (reads_ != before) kick();
        break;
      }
      case Status::AtEnd:
        // End and error are each reported at most once, however often the source fires.
        if (!ended_) {
          ended_ = true;
          if (clientEvents_ & kEventEndEncountered) client(*this, kEventEndEncountered);
        }
        break;
      case Status::Error:
        if (!failed_) {
          failed_ = true;
          if (clientEvents_ & kEventErrorOccurred) client(*this, kEventErrorOccurred);
        }
        break;
      default:
        break;
    }
  }

  std::shared_ptr<RunLoop> loop_;
  std::string mode_;
  Ref<RunLoopSource> source_;
  bool scheduled_ = false;
  bool ended_ = false;
  bool failed_ = false;
  uint64_t reads_ = 0;
};

class DataInputStream : public SynchronousStream {
 public:
  explicit DataInputStream(Ref<Data> data) : data_(std::move(data)) {}

  // Opening succeeds only from NotOpen; a second open() answers false.
  bool open() override {
    if (status_ != Status::NotOpen) return false;
    status_ = Status::Open;
    kick();
    return true;
  }
  void close() override { status_ = Status::Closed; }
  // Reading is allowed at end and then gives 0. For 10 bytes read 4 at a time, the reads give 4, 4
  // and 2; the third sets AtEnd, and the next delivery reports the end.
  long read(uint8_t* buffer, size_t maxLength) override {
    if (status_ != Status::Open && status_ != Status::AtEnd) return -1;
    noteRead();
    const size_t total = data_ ? data_->length() : 0;
    // Null data counts as empty, so n is 0 and nothing is copied. Empty data reaches AtEnd on its
    // first read, not on open().
    size_t n = std::min(maxLength, total - offset_);
    if (n) std::memcpy(buffer, data_->bytes() + offset_, n);
    offset_ += n;
    if (offset_ == total) status_ = Status::AtEnd;
    return static_cast<long>(n);
  }
  bool hasBytesAvailable() const override {
    return status_ == Status::Open && data_ && offset_ < data_->length();
  }
  Status streamStatus() const override { return status_; }
  Ref<Error> streamError() const override { return nullptr; }
  std::string className() const override { return "DataInputStream"; }

 private:
  Ref<Data> data_;
  size_t offset_ = 0;
  Status status_ = Status::NotOpen;
};

class FileInputStream : public SynchronousStream {
 public:
  explicit FileInputStream(std::string path) : path_(std::move(path)) {}
  ~FileInputStream() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // Fails unless the stream is NotOpen. A failed open still signals the source, so a scheduled
  // client hears the error.
  bool open() override {
    if (status_ != Status::NotOpen) return false;
    // A regular file only, opened without blocking: a FIFO would hold the opening thread until
    // some writer came, and a device never ends.
    fd_ = FileManager::openRegularFile(path_, &error_, std::numeric_limits<uint64_t>::max());
    if (fd_ < 0) {
      status_ = Status::Error;
      kick();
      return false;
    }
    status_ = Status::Open;
    kick();
    return true;
  }
  void close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    status_ = Status::Closed;
  }
  long read(uint8_t* buffer, size_t maxLength) override {
    // At end the read answers 0 without counting as progress, so it does not trigger another
    // delivery.
    if (status_ == Status::AtEnd) return 0;
    if (status_ != Status::Open) return -1;
    noteRead();
    for (;;) {
      ssize_t n = ::read(fd_, buffer, maxLength);
      // A read interrupted by a signal is retried.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error_ = Error::posixError(errno, path_);
        status_ = Status::Error;
        return -1;
      }
      // A zero-length request also returns 0; only a 0 for a non-empty buffer marks the end of
      // file.
      if (n == 0 && maxLength) status_ = Status::AtEnd;
      return static_cast<long>(n);
    }
  }
  // True while Open, even at end of file; the read that finds the end then answers 0.
  bool hasBytesAvailable() const override { return status_ == Status::Open; }
  Status streamStatus() const override { return status_; }
  Ref<Error> streamError() const override { return error_; }
  std::string className() const override { return "FileInputStream"; }

 private:
  std::string path_;
  int fd_ = -1;
  Status status_ = Status::NotOpen;
  Ref<Error> error_;
};

}  // namespace

// Both factories return streams in NotOpen; each must be opened before it reads.
Ref<InputStream> InputStream::inputStreamWithData(Ref<Data> data) {
  return Ref<InputStream>(new DataInputStream(std::move(data)));
}

Ref<InputStream> InputStream::inputStreamWithFileAtPath(const std::string& path) {
  return Ref<InputStream>(new FileInputStream(path));
}

}  // namespace kit
