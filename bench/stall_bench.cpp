// One clean master's HART-IP exchanges while other peers pipeline requests
// and never read the replies (reconnecting when the device drops them),
// against the same exchanges with no such peers. The figures are the median
// and the slowest exchange, and their ratios to the run without peers.
#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "wire/hartip_client.h"
#include "wire/hartip_server.h"
#include "wire/socket.h"

namespace qxr::bench {
namespace {

using namespace std::chrono_literals;
namespace hip = wire::hartip;
namespace net = wire::net;

// The XOR of every byte, so a frame ending with it XORs to zero.
std::uint8_t check(const wire::Bytes& b) {
  std::uint8_t c = 0;
  for (auto x : b) c ^= x;
  return c;
}

// The data length takes one byte, so data must stay within 255 bytes; frame(1, {}) gives four
// header bytes and the check, five in all.
wire::Bytes frame(std::uint8_t command, const wire::Bytes& data) {
  wire::Bytes f{0x02, 0x80, command, static_cast<std::uint8_t>(data.size())};
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(check(f));
  return f;
}

// Echoes the request data: a long request gets as long a reply.
std::optional<wire::Bytes> device(std::span<const std::uint8_t> req) {
  // Reads the data length from the fourth byte and copies that many bytes, so the request must
  // hold them; 200 bytes of data give a length byte of 202 and a reply of 207 bytes.
  const std::size_t count = req[3];
  wire::Bytes f{0x06, req[1], req[2], static_cast<std::uint8_t>(count + 2), 0, 0};
  f.insert(f.end(), req.begin() + 4, req.begin() + 4 + static_cast<std::ptrdiff_t>(count));
  f.push_back(check(f));
  return f;
}

// Peers that pipeline requests and never read, on a thread of their own.
class Floods {
 public:
  // With zero peers no thread starts, so the unloaded run has no traffic beside the client.
  Floods(std::uint16_t port, int peers) : port_(port), peers_(peers) {
    if (peers_ > 0) thread_ = std::thread([this] { run(); });
  }
  ~Floods() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  // The burst is built once: 16 messages, each carrying 200 bytes of data; every peer initiates a
  // session and is then only sent bursts, never read from.
  void run() {
    wire::Bytes burst;
    for (int i = 0; i < 16; ++i) {
      const auto m = hip::encode(hip::MessageType::Request, hip::MessageId::TokenPassingPdu, 0, 2,
                                 frame(7, wire::Bytes(200, 0x5A)));
      burst.insert(burst.end(), m.begin(), m.end());
    }
    const auto init = hip::encode(hip::MessageType::Request, hip::MessageId::SessionInitiate, 0, 1,
                                  hip::encodeSessionInitiate({1, 60000}));
    std::vector<net::Fd> fds;
    while (!stop_) {
      // A failed connect or send ends this round of topping up; the next pass of the outer loop
      // tries again.
      while (static_cast<int>(fds.size()) < peers_) {
        try {
          fds.push_back(net::connectTcp(net::resolve("127.0.0.1", port_), 1s));
          net::sendAll(fds.back().get(), init, net::Clock::now() + 1s);
        } catch (const wire::LinkError&) {
          break;
        }
      }
      bool sent = false;
      for (auto& fd : fds) {
        // Non-blocking: a full buffer gives EAGAIN and the peer is kept, any other error resets it
        // and erase_if removes it, so it is reconnected; MSG_NOSIGNAL stops a closed connection
        // from raising SIGPIPE.
        const ssize_t n = ::send(fd.get(), burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) sent = true;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) fd.reset();
      }
      std::erase_if(fds, [](const net::Fd& fd) { return !fd; });
      // Sleeps 1 ms when no peer took a byte, instead of spinning.
      if (!sent) std::this_thread::sleep_for(1ms);
    }
  }
  std::uint16_t port_;
  int peers_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// Set by the zero-peer run, which is registered first, so the seven-peer run can report ratios to
// it.
double unloadedMedianUs = 0, unloadedMaxUs = 0;

void BM_ExchangeBesidePeersThatDoNotRead(benchmark::State& state) {
  const int peers = static_cast<int>(state.range(0));
  hip::ServerOptions so;
  so.port = 0;
  so.socketBufferBytes = 16384;  // the peers' buffers fill sooner
  hip::Server server(device, so);
  std::thread t([&] { server.run(600s); });
  std::vector<double> us;
  {
    hip::ClientOptions co;
    co.port = server.tcpPort();
    co.timeout = 3s;
    hip::Client client(co);
    // Peers start after the client's session is open; the 200 ms pause lets them connect and fill
    // their buffers before timing begins.
    Floods floods(server.tcpPort(), peers);
    std::this_thread::sleep_for(200ms);
    const auto request = frame(1, {});
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      auto r = client.exchange(request);
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
      if (!r) state.SkipWithError("no answer");
    }
  }
  server.stop();
  t.join();
  std::sort(us.begin(), us.end());
  // For an even count this takes the upper middle: with 3000 samples, index 1500.
  const double median = us[us.size() / 2], slowest = us.back();
  state.counters["median_us"] = median;
  state.counters["max_us"] = slowest;
  if (peers == 0) {
    unloadedMedianUs = median;
    unloadedMaxUs = slowest;
  } else if (unloadedMedianUs > 0) {
    state.counters["median_ratio"] = median / unloadedMedianUs;
    state.counters["max_ratio"] = slowest / unloadedMaxUs;
  }
}
// A fixed 3000 iterations gives both runs the same sample count; real time, since server and peers
// run on other threads.
BENCHMARK(BM_ExchangeBesidePeersThatDoNotRead)->Arg(0)->Arg(7)->Iterations(3000)->UseRealTime();

}  // namespace
}  // namespace qxr::bench
