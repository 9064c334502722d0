// The error classes of the system. Only a few operations raise; everything
// else reports failure through its result.
#pragma once

#include <stdexcept>
#include <string>

/// The general error class: a message that callers may rewrite before
/// raising the error again.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }

 private:
  std::string message_;
};

/// An input/output error (for example a folder that cannot be created).
class EInOutError : public Exception {
 public:
  using Exception::Exception;
};
