// A small stand-in device for transport tests: it builds HART reply frames by
// hand (delimiter, address, command, byte count, status, data, check byte),
// so the transports are tested without the description's codec.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unistd.h>

#include "wire/link.h"

namespace qxr::wiretest {

using wire::Bytes;

inline Bytes frame(std::uint8_t delimiter, const Bytes& address, std::uint8_t command, const Bytes& data,
                   std::optional<std::array<std::uint8_t, 2>> status = std::nullopt) {
  Bytes f{delimiter};
  f.insert(f.end(), address.begin(), address.end());
  f.push_back(command);
  f.push_back(static_cast<std::uint8_t>(data.size() + (status ? 2 : 0)));
  if (status) f.insert(f.end(), status->begin(), status->end());
  f.insert(f.end(), data.begin(), data.end());
  std::uint8_t check = 0;
  for (auto b : f) check ^= b;
  f.push_back(check);
  return f;
}

// A short-frame request to polling address 0 from the primary master.
inline Bytes request(std::uint8_t command, const Bytes& data = {}) { return frame(0x02, {0x80}, command, data); }

// Command 31 carrying the extended command `extended` and its data, to
// polling address 0.
inline Bytes extendedRequest(std::uint16_t extended, const Bytes& data) {
  Bytes body{static_cast<std::uint8_t>(extended >> 8), static_cast<std::uint8_t>(extended)};
  body.insert(body.end(), data.begin(), data.end());
  return frame(0x02, {0x80}, 31, body);
}

// Command 0: identity; command 1: PV in ppm, 1.25; command 99: no answer;
// anything else: its request data echoed. Response code 0, device status 0.
inline std::optional<Bytes> testDevice(std::span<const std::uint8_t> req) {
  if (req.size() < 5) return std::nullopt;
  const std::size_t alen = (req[0] & 0x80) ? 5 : 1;
  if (req.size() < alen + 4) return std::nullopt;
  const Bytes address(req.begin() + 1, req.begin() + 1 + static_cast<std::ptrdiff_t>(alen));
  const std::uint8_t command = req[1 + alen];
  const std::size_t count = std::min<std::size_t>(req[2 + alen], req.size() - alen - 4);
  const Bytes data(req.begin() + 3 + static_cast<std::ptrdiff_t>(alen),
                   req.begin() + 3 + static_cast<std::ptrdiff_t>(alen + count));
  if (command == 99) return std::nullopt;
  Bytes reply = data;
  if (command == 0) reply = {254, 0x37, 0x42, 5, 5, 1, 3, 1, 0, 0x00, 0x12, 0x34};
  if (command == 1) reply = {139, 0x3F, 0xA0, 0x00, 0x00};
  return frame(static_cast<std::uint8_t>((req[0] & 0x80) | 0x06), address, command, reply,
               std::array<std::uint8_t, 2>{0, 0});
}

// tshark's output for ARGS (stderr dropped: run as root it warns), bounded in
// time. Empty optional when tshark is not installed.
inline std::optional<std::string> tshark(const std::string& args) {
  if (std::system("command -v tshark >/dev/null 2>&1") != 0) return std::nullopt;
  const std::string cmd = "timeout 60 tshark " + args + " 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

inline std::size_t lineCount(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

inline std::filesystem::path tempFile(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("qxr_" + std::to_string(::getpid()) + "_" + name);
}

}  // namespace qxr::wiretest
