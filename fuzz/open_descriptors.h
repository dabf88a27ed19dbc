// The diagnosis stops at a failure without closing what it opened, as
// kestrum's process ends right after; a fuzz target's process goes on, so
// it closes what a run left open: the MAT-file's descriptor and the socket
// of a version 7.3 reader process, which then ends and is reaped.
#ifndef FUZZ_OPEN_DESCRIPTORS_H
#define FUZZ_OPEN_DESCRIPTORS_H

class OpenDescriptors {
 public:
  // Notes which descriptors are open now.
  OpenDescriptors();
  // Closes every descriptor opened since, and reaps ended children.
  void closeTheRest() const;

 private:
  static constexpr int kWatched = 256;
  bool open_[kWatched];
};

#endif
