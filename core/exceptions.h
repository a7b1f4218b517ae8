// Exception family of the dialog manager. Every failure carries one text,
// returned by what(). A RequestRejectedException (or one of its kinds)
// refuses a request and leaves the dialog system running; any other
// DialogSystemException is critical.
#ifndef CORE_EXCEPTIONS_H
#define CORE_EXCEPTIONS_H

#include <stdexcept>
#include <string>

namespace tev {
namespace dm {

class DialogSystemException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RequestRejectedException : public DialogSystemException {
 public:
  using DialogSystemException::DialogSystemException;
};

class InvalidInputRejection : public RequestRejectedException {
 public:
  using RequestRejectedException::RequestRejectedException;
};

class TtsNotConfiguredRejection : public RequestRejectedException {
 public:
  using RequestRejectedException::RequestRejectedException;
};

class PlayerNotConfiguredRejection : public RequestRejectedException {
 public:
  using RequestRejectedException::RequestRejectedException;
};

class InvalidConfigRejection : public RequestRejectedException {
 public:
  using RequestRejectedException::RequestRejectedException;
};

class FileNotFoundRejection : public RequestRejectedException {
 public:
  using RequestRejectedException::RequestRejectedException;
};

class MissingTtsResourceException : public DialogSystemException {
 public:
  using DialogSystemException::DialogSystemException;
};

class WrongTtsVoiceException : public DialogSystemException {
 public:
  using DialogSystemException::DialogSystemException;
};

class NotInitialisedException : public DialogSystemException {
 public:
  using DialogSystemException::DialogSystemException;
};

class FileClosingException : public DialogSystemException {
 public:
  using DialogSystemException::DialogSystemException;
};

class InsufficientFileElementsReadException : public DialogSystemException {
 public:
  using DialogSystemException::DialogSystemException;
};

}  // namespace dm
}  // namespace tev

#endif
