/*
 * Reads version 5 data elements from a byte stream, each bounded by a Span that counts the unread
 * bytes of its enclosing element. readTag charges an element's data and padding to that count at
 * once, so the reads and skips that follow need not touch `left`. enterElement opens a child span
 * over a nested element's data, and leaveElement closes it and passes its padding. fault keeps
 * only the first problem found while examining and always returns false, so callers can return it
 * directly.
 */
#include "v5/element.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/byte_order.h"
#include "common/text_format.h"
#include "v5/stored_types.h"

namespace mat_v5 {

namespace {
// 32 KiB, the size of the stack buffer readBodyInChunks fills; it is a multiple of 8, so full
// chunks hold whole units.
constexpr size_t kChunkSize = size_t(32) << 10;
}

bool fault(const Span &span, const char *format, ...) {
  // With no check, or once a fault is kept, later faults are dropped so that the first cause
  // survives.
  if (span.check == nullptr || span.check->found) return false;
  va_list arguments;
  va_start(arguments, format);
  span.check->what = formatTextList(format, arguments);
  va_end(arguments);
  span.check->found = true;
  span.check->position = span.in->position();
  return false;
}

bool readTag(Span &span, Tag &tag) {
  unsigned char bytes[8];
  if (span.left < 8) {
    return fault(span, "%llu bytes left where a tag of 8 is due",
                 static_cast<unsigned long long>(span.left));
  }
  if (!span.in->read(bytes, 8)) return false;
  span.left -= 8;
  uint32_t words[2];
  std::memcpy(words, bytes, 8);
  if (span.swapBytes) byte_order::swapEach(words, 2, 4);
  tag = Tag();
  // A nonzero upper half of the first word marks the small form: the type is in the low 16 bits,
  // the size in the high 16, and the data in the second word.
  if ((words[0] >> 16) != 0) {
    tag.small = true;
    tag.type = words[0] & 0xFFFF;
    tag.nbytes = words[0] >> 16;
    std::memcpy(tag.inlineData, bytes + 4, 4);
    return tag.nbytes <= 4 || fault(span, "a small element claims %u bytes (at most 4)", tag.nbytes);
  }
  tag.type = words[0];
  tag.nbytes = words[1];
  if (tag.nbytes > span.left) {
    return fault(span, "an element of type %u claims %u bytes; %llu are left around it",
                 tag.type, tag.nbytes, static_cast<unsigned long long>(span.left));
  }
  span.left -= tag.nbytes;
  // For example, 13 data bytes give (8 - 5) % 8 = 3 padding bytes, cut to whatever the enclosing
  // element still holds.
  tag.padding = static_cast<uint32_t>(std::min<uint64_t>((8 - tag.nbytes % 8) % 8, span.left));
  span.left -= tag.padding;
  return true;
}

bool readBody(Span &span, const Tag &tag, void *destination) {
  if (tag.small) {
    std::memcpy(destination, tag.inlineData, tag.nbytes);
    return true;
  }
  return span.in->read(destination, tag.nbytes) && span.in->skip(tag.padding);
}

bool skipBody(Span &span, const Tag &tag) {
  return tag.small || span.in->skip(uint64_t(tag.nbytes) + tag.padding);
}

bool readBodyInChunks(Span &span, const Tag &tag, size_t unit,
                      const std::function<bool(unsigned char *, size_t)> &consume) {
  alignas(8) unsigned char chunk[kChunkSize];
  if (tag.small) {
    std::memcpy(chunk, tag.inlineData, tag.nbytes);
    return consume(chunk, tag.nbytes);
  }
  size_t left = tag.nbytes;
  while (left > 0) {
    size_t part = std::min(left, kChunkSize);
    // Parts are rounded down to whole units. For example, 13 bytes left with unit 8 give a chunk
    // of 8, then a last one of 5.
    if (part > unit) part -= part % unit;
    if (!span.in->read(chunk, part) || !consume(chunk, part)) return false;
    left -= part;
  }
  return span.in->skip(tag.padding);
}

Span enterElement(const Span &parent, const Tag &tag) {
  Span child;
  child.in = parent.in;
  child.swapBytes = parent.swapBytes;
  // A small element holds no nested data, so its child span starts empty.
  child.left = tag.small ? 0 : tag.nbytes;
  child.check = parent.check;
  return child;
}

bool leaveElement(Span &child, const Tag &tag, bool skipRest) {
  if (child.left != 0) {
    if (!skipRest) {
      return fault(child, "%llu bytes left over after a nested array",
                   static_cast<unsigned long long>(child.left));
    }
    if (!child.in->skip(child.left)) return false;
    child.left = 0;
  }
  return tag.small || child.in->skip(tag.padding);
}

}  // namespace mat_v5
