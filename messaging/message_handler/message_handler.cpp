/*
 * Keeps one priority queue per direction, each under its own mutex and condition variable. send()
 * files a message, and senderLoop() takes it out on a private thread and hands it to the derived
 * class's transmit(). handleIncoming() either calls the listener on the caller's thread or files
 * the message for receive(). stop() sets the flag that both waits check; what is still queued for
 * sending then leaves only through flushOutgoing().
 */
#include "messaging/message_handler/message_handler.h"

#include <exception>

namespace message_handler {

MessageHandler::MessageHandler(const MessageHandlerConfig &config)
    : messagingType_(config.messagingType), eventListener_(config.eventListener),
      trackDelivery_(config.trackDelivery), deliveryWaitMs_(config.deliveryWaitMs) {
  if (messagingType_ == Async && eventListener_ == nullptr)
    throw UsageError("Event listener must be set when async messaging type is used");
  // Runs before the derived constructor; the loop sleeps until the first send(), so transmit() is
  // not reached before then.
  sender_ = std::thread(&MessageHandler::senderLoop, this);
}

MessageHandler::~MessageHandler() {
  // The derived part is already gone here, so derived classes call stop() in their own destructor,
  // while transmit() and onStop() still exist.
  stop();
  std::lock_guard<std::mutex> lock(joinMutex_);
  // Only left joinable when the handler is destroyed on its own sender thread.
  if (sender_.joinable())
    sender_.detach();
}

void MessageHandler::send(const Message &message) {
  {
    std::lock_guard<std::mutex> lock(outgoingMutex_);
    outgoing_.push(Entry{message, outgoingSequence_++});
  }
  outgoingCv_.notify_one();
}

Message MessageHandler::receive() {
  if (messagingType_ != Sync)
    throw UsageError();
  std::unique_lock<std::mutex> lock(incomingMutex_);
  incomingCv_.wait(lock, [this] { return stopped_.load() || !incoming_.empty(); });
  // Stop wins over queued messages: they are not handed out any more.
  if (stopped_.load())
    return Message();
  Message message = incoming_.top().message;
  incoming_.pop();
  return message;
}

void MessageHandler::stop() {
  {
    // Setting the flag under the mutex keeps a waiter from missing the wake-up between its check
    // and its sleep; the outgoing side below needs the same.
    std::lock_guard<std::mutex> lock(incomingMutex_);
    stopped_.store(true);
    incomingCv_.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(outgoingMutex_);
    stopped_.store(true);
    outgoingCv_.notify_all();
  }
  onStop();
  std::lock_guard<std::mutex> lock(joinMutex_);
  // A listener may call stop() from the sender thread, which cannot join itself.
  if (sender_.joinable() && sender_.get_id() != std::this_thread::get_id())
    sender_.join();
}

void MessageHandler::handleIncoming(const Message &message) {
  if (messagingType_ == Async) {
    eventListener_->onMessage(message);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(incomingMutex_);
    incoming_.push(Entry{message, incomingSequence_++});
  }
  incomingCv_.notify_one();
}

void MessageHandler::notifyInfo(const std::string &info) {
  if (eventListener_ != nullptr)
    eventListener_->onInfo(info);
}

void MessageHandler::notifyConnected() {
  if (eventListener_ != nullptr)
    eventListener_->onConnected();
}

void MessageHandler::flushOutgoing() {
  std::lock_guard<std::mutex> lock(outgoingMutex_);
  while (!outgoing_.empty()) {
    Message message = outgoing_.top().message;
    // Popped first: if transmit() throws, this message is gone and the rest stay queued.
    outgoing_.pop();
    transmit(message);
  }
}

void MessageHandler::senderLoop() {
  while (!stopped_.load()) {
    Message message;
    {
      std::unique_lock<std::mutex> lock(outgoingMutex_);
      outgoingCv_.wait(lock, [this] { return stopped_.load() || !outgoing_.empty(); });
      if (stopped_.load())
        return;
      message = outgoing_.top().message;
      outgoing_.pop();
    }
    // Outside the lock, so send() is not held up by a slow transport.
    try {
      transmit(message);
    } catch (const std::exception &e) {
      // An exception leaving the thread function would end the process, so even a throwing
      // listener is contained.
      try {
        notifyInfo(std::string("Sending message failed: ") + e.what());
      } catch (...) {
      }
    } catch (...) {
      try {
        notifyInfo("Sending message failed");
      } catch (...) {
      }
    }
  }
}

} // namespace message_handler
