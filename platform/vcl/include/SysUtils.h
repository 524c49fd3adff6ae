// The class library's exceptions: every failure inside a VCL program is one of these, shown by the
// application object or caught where the program turns it into a box.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace vcl {

using String = std::string; // UTF-8

class Exception : public std::exception {
public:
  explicit Exception(String message) : Message(std::move(message)) {}
  [[nodiscard]] const char* what() const noexcept override { return Message.c_str(); }
  String Message;
};

class EComponentError : public Exception {
public:
  using Exception::Exception;
};

class EInvalidOperation : public Exception {
public:
  using Exception::Exception;
};

// A file that cannot be opened for reading (a picture, a list).
class EFOpenError : public Exception {
public:
  using Exception::Exception;
};

} // namespace vcl
