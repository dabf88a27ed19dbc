// Frames on the socket between the version 7.3 reader process and its
// client: what one side sends the other receives whole and in order,
// whatever the sizes and however the bytes arrive; a frame longer than the
// receiver allows, or cut short by the other side ending, fails.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "v73/protocol/frames.h"

namespace {

using namespace mat_v73;

TEST(V73Frames, FramesOfEverySizeArriveWholeAndInOrder) {
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  // Sizes about the receiver's 64 KiB buffer and its 1 MiB pieces, and many
  // small frames that arrive together.
  std::vector<size_t> sizes = {0, 1, 7, 8, 9, 65535, 65536, 65537, 3 << 20, (1 << 20) + 5};
  for (int i = 0; i < 2000; ++i) sizes.push_back(i % 37);
  std::mt19937 random(11);
  std::vector<std::string> frames;
  for (size_t size : sizes) {
    std::string frame(size, '\0');
    for (char &c : frame) c = static_cast<char>(random());
    frames.push_back(frame);
  }
  std::thread sender([&] {
    for (const std::string &frame : frames) sendFrame(sockets[1], frame);
    // A frame longer than the receiver allows.
    sendFrame(sockets[1], std::string(100, 'x'));
  });
  FrameReceiver receiver(sockets[0]);
  Deadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string received;
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_TRUE(receiver.receive(received, 4 << 20, deadline)) << "frame " << i;
    ASSERT_EQ(received, frames[i]) << "frame " << i;
  }
  EXPECT_FALSE(receiver.receive(received, 99, deadline));
  sender.join();
  close(sockets[0]);
  close(sockets[1]);

  // A frame of 50 bytes of which 8 come before the other side ends.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  std::string cut(16, '\0');
  cut[0] = 50;
  ASSERT_EQ(send(sockets[1], cut.data(), cut.size(), 0), 16);
  close(sockets[1]);
  FrameReceiver cutShort(sockets[0]);
  EXPECT_FALSE(cutShort.receive(received, 1000, deadline));
  close(sockets[0]);
}

}  // namespace
