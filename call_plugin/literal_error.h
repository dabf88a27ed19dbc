// The error raised inside the literal parser and the array builders it
// uses; parseLiteral turns it into its error text.
#ifndef CALL_PLUGIN_LITERAL_ERROR_H
#define CALL_PLUGIN_LITERAL_ERROR_H

#include <stdexcept>
#include <string>

// `overLimit` tells a well-formed literal whose array is larger than the host
// allows apart from one that is malformed.
struct LiteralError : std::runtime_error {
  explicit LiteralError(const std::string &what, bool overLimit = false)
      : std::runtime_error(what), overLimit(overLimit) {}
  bool overLimit;
};

#endif
