// The HART frame codec on its own: frames of every type and address form
// round-trip byte for byte, the check byte of known frames, and a table of
// bad frames each refused with its reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire/big_endian.h"
#include "wire/frame.h"
#include "wire/reply_check.h"

namespace qxr::wire {
namespace {

using Bytes = std::vector<std::uint8_t>;

Frame request(Address a, std::uint8_t command, Bytes data = {}) {
  Frame f;
  f.address = a;
  f.command = command;
  f.data = std::move(data);
  return f;
}

Frame reply(Address a, std::uint8_t command, Status s, Bytes data = {}) {
  Frame f = request(a, command, std::move(data));
  f.type = FrameType::Ack;
  f.status = s;
  return f;
}

void expectSame(const Frame& a, const Frame& b) {
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.address.unique, b.address.unique);
  EXPECT_EQ(a.address.primaryMaster, b.address.primaryMaster);
  EXPECT_EQ(a.address.burst, b.address.burst);
  EXPECT_TRUE(a.address.sameDevice(b.address));
  EXPECT_EQ(a.physicalLayer, b.physicalLayer);
  EXPECT_EQ(a.expansion, b.expansion);
  EXPECT_EQ(a.command, b.command);
  EXPECT_EQ(a.status.first, b.status.first);
  EXPECT_EQ(a.status.second, b.status.second);
  EXPECT_EQ(a.data, b.data);
}

// Each frame is encoded, its last byte is checked against the check byte of the rest, and it is
// decoded, compared field by field and re-encoded. Passing all four shows that decode keeps every
// field encode writes.
TEST(FrameCodec, EveryFormRoundTrips) {
  const Address shortPrimary = Address::shortForm(0);
  Address shortSecondary = Address::shortForm(63, false);
  // Long-form address with the burst bit set, so the burst bit also has to survive the round trip.
  Address longBursting = Address::longForm(0x26, 0x58, 0x3B86A3);
  longBursting.burst = true;
  std::vector<Frame> frames = {
      request(shortPrimary, 0),
      request(shortSecondary, 6, {5}),
      request(longBursting, 145, Bytes(255, 0xA5)),
      reply(longBursting, 13, {0, 0x40}, Bytes(253, 0x11)),
      reply(shortPrimary, 48, {0x82, 0}),
  };
  // The list above leaves type, expansion and physical layer at their defaults, so this burst
  // frame sets all three: frame type Back, three expansion bytes and physical layer 1.
  Frame burst = reply(longBursting, 3, {0, 0}, {1, 2, 3});
  burst.type = FrameType::Back;
  burst.expansion = {0x01, 0x02, 0x03};
  burst.physicalLayer = 1;
  frames.push_back(burst);
  for (const Frame& f : frames) {
    // Every frame in the list has a different command (0, 6, 145, 13, 48, 3), so the command alone
    // tells which frame failed.
    SCOPED_TRACE(static_cast<int>(f.command));
    const Bytes bytes = encode(f);
    EXPECT_EQ(bytes.back(), checkByte(std::span(bytes).first(bytes.size() - 1)));
    const Decoded d = decode(bytes);
    ASSERT_TRUE(d.ok()) << d.reason;
    expectSame(*d.frame, f);
    EXPECT_EQ(encode(*d.frame), bytes);
  }
}

TEST(FrameCodec, KnownFramesAndFields) {
  // Command 0 to polling address 0, and a long-address request whose check byte is known.
  EXPECT_EQ(encode(request(Address::shortForm(0), 0)), (Bytes{0x02, 0x80, 0x00, 0x00, 0x82}));
  // For the short frame the check byte is 0x02^0x80^0x00^0x00 = 0x82, where 0x80 is polling
  // address 0. This line checks the long request's check byte on its own, before the whole
  // encoding is compared below.
  EXPECT_EQ(checkByte(Bytes{0x82, 0xA6, 0x58, 0x3B, 0x86, 0xA3, 0x14, 0x00}), 0x76);
  // In the expected bytes, manufacturer byte 0x26 goes out as 0xA6 (0x26 with 0x80 set), and
  // 0x3B86A3 is split into three bytes. Command 20 is 0x14 and the byte count is 0.
  const Bytes lng = encode(request(Address::longForm(0x26, 0x58, 0x3B86A3), 20));
  EXPECT_EQ(lng, (Bytes{0x82, 0xA6, 0x58, 0x3B, 0x86, 0xA3, 0x14, 0x00, 0x76}));

  // With a first byte of 0x88, the status reads as a communication error and carries no response
  // code. With 64 it reads as response code 64, and the second byte is the device status.
  const Status comm{0x88, 0};
  EXPECT_TRUE(comm.commError());
  EXPECT_EQ(comm.commStatus(), 0x88);
  EXPECT_EQ(comm.responseCode(), 0);
  const Status code{64, 0x10};
  EXPECT_FALSE(code.commError());
  EXPECT_EQ(code.responseCode(), 64);
  EXPECT_EQ(code.deviceStatus(), 0x10);
  // An all-zero long address counts as broadcast; short polling address 0 does not.
  EXPECT_TRUE(Address::longForm(0, 0, 0).broadcast());
  EXPECT_FALSE(Address::shortForm(0).broadcast());
}

// Each frame here breaks a limit. A request has 256 data bytes, but the count is one byte. A reply
// has 254 data bytes plus 2 status bytes, which also makes 256. There are four expansion bytes,
// where three round-trip. Polling address 64 is used, where 63 round-trips.
TEST(FrameCodec, FramesThatCannotBeSent) {
  Frame tooLong = request(Address::shortForm(0), 1, Bytes(256, 0));
  EXPECT_THROW(encode(tooLong), std::invalid_argument);
  Frame replyTooLong = reply(Address::shortForm(0), 1, {}, Bytes(254, 0));
  EXPECT_THROW(encode(replyTooLong), std::invalid_argument);
  Frame expansion = request(Address::shortForm(0), 1);
  expansion.expansion = {1, 2, 3, 4};
  EXPECT_THROW(encode(expansion), std::invalid_argument);
  EXPECT_THROW(encode(request(Address::shortForm(64), 1)), std::invalid_argument);
}

// Appends the correct check byte, so that the case fails for its intended reason and not on the
// check byte.
Bytes withCheck(Bytes b) {
  b.push_back(checkByte(b));
  return b;
}

TEST(FrameCodec, BadFramesAreRefusedWithTheirReason) {
  struct Case {
    const char* label;
    Bytes bytes;
    FrameError error;
  };
  // A short reply with count 7 (2 status plus 5 data), which the cases below alter one byte at a
  // time.
  const Bytes good = encode(reply(Address::shortForm(0), 1, {0, 0}, {39, 0x3F, 0xA0, 0, 0}));
  Bytes badCheck = good;
  badCheck.back() ^= 0x01;
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes countTooLong = good;
  // Byte 3 of a short frame is the byte count. Raising it from 7 to 8 makes the data run into the
  // check byte's place, so the frame ends too soon.
  countTooLong[3] = static_cast<std::uint8_t>(countTooLong[3] + 1);
  // Delimiter 0x62 asks for three expansion bytes, and only one follows. In "no check byte", count
  // 0 needs a fifth byte that is absent, which is reported as ByteCountPastEnd and not as
  // Truncated.
  const std::vector<Case> cases = {
      {"nothing", {}, FrameError::Empty},
      {"delimiter only", {0x02}, FrameError::Truncated},
      {"frame type 0", withCheck({0x00, 0x80, 0x00, 0x00}), FrameError::UnknownDelimiter},
      {"frame type 7", withCheck({0x87, 0x80, 0, 0, 0, 0, 0, 0}), FrameError::UnknownDelimiter},
      {"long address cut short", {0x82, 0xA6, 0x58}, FrameError::Truncated},
      {"expansion bytes cut short", {0x62, 0x80, 0x01}, FrameError::Truncated},
      {"no check byte", {0x02, 0x80, 0x00, 0x00}, FrameError::ByteCountPastEnd},
      {"byte count past the end", {0x02, 0x80, 0x00, 0xFF, 0x00}, FrameError::ByteCountPastEnd},
      {"byte count one too many", countTooLong, FrameError::ByteCountPastEnd},
      {"wrong check byte", badCheck, FrameError::CheckByte},
      {"bytes after the check byte", trailing, FrameError::TrailingBytes},
      {"reply with one status byte", withCheck({0x06, 0x80, 0x01, 0x01, 0x00}), FrameError::ShortReply},
      {"reply without status", withCheck({0x06, 0x80, 0x01, 0x00}), FrameError::ShortReply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Decoded d = decode(c.bytes);
    EXPECT_FALSE(d.ok());
    EXPECT_EQ(d.error, c.error) << d.reason;
    // Each reason must begin with describe(error); rfind from position 0 returns 0 only for a
    // prefix match.
    EXPECT_EQ(d.reason.rfind(std::string(describe(c.error)), 0), 0u) << d.reason;
  }
}

TEST(FrameCodec, RepliesMustComeFromTheDeviceAskedForTheCommandAsked) {
  const Frame asked = request(Address::longForm(0x2B, 0x8C, 120417), 144, {1});
  struct Case {
    const char* label;
    Frame answer;
    FrameError error;
  };
  Frame fromOther = reply(Address::longForm(0x2B, 0x8C, 120418), 144, {});
  Frame shortForm = reply(Address::shortForm(0), 144, {});
  Frame otherCommand = reply(asked.address, 145, {});
  Frame echoed = asked;
  // The burst and primary-master bits are changed but the device bytes are not, so the reply is
  // still accepted. The address comparison ignores those two bits.
  Frame bursting = reply(asked.address, 144, {0, 0}, {1});
  bursting.address.burst = true;
  bursting.address.primaryMaster = false;
  const std::vector<Case> cases = {
      {"another device", fromOther, FrameError::OtherAddress},
      {"short address for a long one", shortForm, FrameError::OtherAddress},
      {"another command", otherCommand, FrameError::OtherCommand},
      {"the request echoed", echoed, FrameError::NotAReply},
      {"burst and master bits differ", bursting, FrameError::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Decoded d = decodeReply(asked, encode(c.answer));
    EXPECT_EQ(d.error, c.error) << d.reason;
    // ok() must be true exactly when the error is None.
    EXPECT_EQ(d.ok(), c.error == FrameError::None);
  }
  // Any device answers a broadcast.
  const Frame broadcast = request(Address::longForm(0, 0, 0), 0);
  // The request went to the all-zero broadcast address, so a reply from any long address is
  // accepted.
  EXPECT_TRUE(decodeReply(broadcast, encode(reply(Address::longForm(0x2B, 0x8C, 7), 0, {}))).ok());
}

// The header's offsets come from the delimiter alone: address form and
// expansion bytes.
TEST(FrameCodec, HeaderLayoutFollowsTheDelimiter) {
  struct Case {
    std::uint8_t delimiter;
    std::size_t addressLength, expansion, commandAt, size;
  };
  // commandAt is 1 + address length + expansion, and the size adds the command and count bytes.
  // For 0xE6 that is 1+5+3 = 9 and 9+2 = 11. frameSize(3) adds 3 data bytes and the check byte:
  // 11+4 = 15.
  const std::vector<Case> cases = {
      {0x02, 1, 0, 2, 4}, {0x86, 5, 0, 6, 8}, {0x22, 1, 1, 3, 5}, {0xE6, 5, 3, 9, 11}, {0x41, 1, 2, 4, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.delimiter));
    const HeaderLayout l = headerLayout(c.delimiter);
    EXPECT_EQ(l.addressLength, c.addressLength);
    EXPECT_EQ(l.expansion, c.expansion);
    EXPECT_EQ(l.commandAt(), c.commandAt);
    EXPECT_EQ(l.size(), c.size);
    EXPECT_EQ(l.frameSize(3), c.size + 4);
  }
  Frame f = request(Address::longForm(0x2B, 0x8C, 1), 145, {1, 2});
  f.expansion = {9, 9};
  // commandOf finds the command even after two expansion bytes.
  EXPECT_EQ(commandOf(encode(f)), 145);
  // 0x86 has a long address, so the command would sit at index 6, past these four bytes.
  EXPECT_EQ(commandOf(Bytes{0x86, 0x80, 1, 2}), std::nullopt);
  EXPECT_EQ(commandOf(Bytes{}), std::nullopt);
}

// The links' reply check is the codec's: the same verdict and reason for
// every case, a broadcast request included (any device answers it).
TEST(FrameCodec, LinksCheckRepliesByTheCodecsRule) {
  const Frame asked = request(Address::longForm(0x2B, 0x8C, 120417), 1);
  const Frame broadcast = request(Address::longForm(0, 0, 0), 11, Bytes(6, 0x20));
  Bytes badCheck = encode(reply(asked.address, 1, {0, 0}, {1}));
  badCheck.back() ^= 0x55;
  // Physical-layer bits in a reply do not affect the verdict (the case below expects acceptance).
  Frame physical = reply(asked.address, 1, {0, 0});
  physical.physicalLayer = 1;
  struct Case {
    const char* label;
    Frame request;
    Bytes answer;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"good", asked, encode(reply(asked.address, 1, {0, 0}, {1})), true},
      {"another device", asked, encode(reply(Address::longForm(0x2B, 0x8C, 7), 1, {0, 0})), false},
      {"another command", asked, encode(reply(asked.address, 2, {0, 0})), false},
      {"wrong check byte", asked, badCheck, false},
      {"no status", asked, withCheck({0x86, 0xAB, 0x8C, 0x01, 0xD6, 0x61, 0x01, 0x00}), false},
      {"request echoed", asked, encode(asked), false},
      {"physical layer bits", asked, encode(physical), true},
      {"device answers a broadcast", broadcast, encode(reply(Address::longForm(0x2B, 0x8C, 7), 11, {0, 0})), true},
      {"broadcast echoed", broadcast, encode(reply(broadcast.address, 11, {0, 0})), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Decoded d = decodeReply(c.request, c.answer);
    // replyProblem takes the request as encoded bytes. When it reports a problem, its text must
    // equal decodeReply's reason word for word.
    const auto problem = replyProblem(encode(c.request), c.answer);
    EXPECT_EQ(d.ok(), c.ok) << d.reason;
    EXPECT_EQ(!problem.has_value(), c.ok);
    if (problem) EXPECT_EQ(*problem, d.reason);
  }
  // A one-byte request that cannot be decoded still yields a problem and not a pass.
  EXPECT_TRUE(replyProblem(Bytes{0x07}, encode(reply(asked.address, 1, {0, 0}))).has_value());
}

// The one writer and reader of big-endian numbers (HART data, HART-IP and
// IP headers).
TEST(BigEndian, KnownBytesBothWays) {
  struct Case {
    std::uint64_t value;
    std::size_t bytes;
    Bytes expected;
  };
  const std::vector<Case> cases = {{0x12, 1, {0x12}},
                                   {0x1234, 2, {0x12, 0x34}},
                                   {120417, 3, {0x01, 0xD6, 0x61}},
                                   {0x7FA00000, 4, {0x7F, 0xA0, 0x00, 0x00}},
                                   {0xFFFFFFFFFFFFFFFF, 8, Bytes(8, 0xFF)},
                                   {0x1234, 1, {0x34}}};  // the low bytes only
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The leading 0xAA shows that putBigEndian appends after existing bytes and leaves them in
    // place.
    Bytes out{0xAA};
    putBigEndian(out, c.value, c.bytes);
    EXPECT_EQ(Bytes(out.begin() + 1, out.end()), c.expected);
    // The mask keeps the low bytes written. For 8 bytes the full mask is used, because shifting
    // 1ULL by 64 is undefined. For {0x1234, 1} the mask is 0xFF, giving 0x34.
    EXPECT_EQ(getBigEndian(c.expected), c.value & (c.bytes == 8 ? ~0ULL : (1ULL << (8 * c.bytes)) - 1));
  }
  Bytes both;
  putU16(both, 5094);
  putU32(both, 60000);
  // 5094 is 0x13E6 in two bytes, and 60000 is 0x0000EA60 in four.
  EXPECT_EQ(both, (Bytes{0x13, 0xE6, 0x00, 0x00, 0xEA, 0x60}));
}

// Every prefix of a good frame is refused, never read past.
TEST(FrameCodec, EveryPrefixOfAFrameIsRefused) {
  // Long address, one expansion byte, status and 21 data bytes make 1+5+1+1+1+2+21+1 = 33 bytes.
  // The loop tries every prefix from empty up to 32 bytes.
  Frame f = reply(Address::longForm(0x2B, 0x8C, 1), 13, {0, 0}, Bytes(21, 0x20));
  f.expansion = {7};
  const Bytes bytes = encode(f);
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(decode(prefix).ok()) << n;
  }
}

}  // namespace
}  // namespace qxr::wire
