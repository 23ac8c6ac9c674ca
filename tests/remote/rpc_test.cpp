// XDR and ONC RPC framing as a peer sends them: fragments split anywhere, records past the
// bound, truncated or lying lengths.
#include <gtest/gtest.h>

#include <string>

#include "transports/vxi11/rpc.h"
#include "transports/vxi11/xdr.h"

namespace {

using remote::rpc::Accept;
using remote::rpc::CallHeader;
using remote::rpc::RecordReader;

// Four big-endian bytes. As a record mark, the top bit says that the fragment is the last of its
// record and the other 31 bits give its length: 0x80000002 is a last fragment of two bytes. The
// XDR tests use the same bytes as an opaque item's length.
std::string Mark(std::uint32_t mark) {
  std::string out;
  remote::xdr::Writer(out).u32(mark);
  return out;
}

TEST(Xdr, OpaqueIsPaddedAndReadBack) {
  std::string bytes;
  remote::xdr::Writer w(bytes);
  w.u32(0x0607AF);
  w.opaque("abcde");
  w.boolean(true);
  w.i32(-15);
  // The five bytes of "abcde" take a length word and three bytes of padding, so the sum is 4 + (4
  // + 8) + 4 + 4 = 24.
  ASSERT_EQ(bytes.size(), 4u + 4 + 8 + 4 + 4);
  remote::xdr::Reader r(bytes);
  EXPECT_EQ(r.u32(), 0x0607AFu);
  EXPECT_EQ(r.opaque(16), "abcde");
  EXPECT_TRUE(r.boolean());
  EXPECT_EQ(r.i32(), -15);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.left(), 0u);
}

// Each case gives an opaque item that must be rejected for its length, its padding or its bound.
// The length near 2^32 comes with an unlimited bound, so it has to be caught against the bytes
// left; rounded up to a multiple of four in 32 bits it would wrap to 0.
TEST(Xdr, LyingOrTruncatedItemsFailTheReader) {
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t max;
  } cases[] = {
      {"length past the end", Mark(8) + "abcd", 64},
      {"padding missing", Mark(5) + "abcde", 64},
      {"length past its bound", Mark(5) + "abcde" + std::string(3, '\0'), 4},
      {"length near 2^32", Mark(0xFFFFFFFFu) + "abcd", ~std::size_t{0}},
      {"no length at all", "ab", 64},
  };
  for (const Case& c : cases) {
    remote::xdr::Reader r(c.bytes);
    EXPECT_TRUE(r.opaque(c.max).empty()) << c.what;
    EXPECT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.u32(), 0u) << c.what;  // a failed reader reads zeros
  }
  const std::string two = Mark(2);  // the reader holds a view: the bytes must outlive it
  remote::xdr::Reader notBoolean(two);
  // An XDR boolean is a word of 0 or 1, so 2 fails the reader although the word itself is
  // complete.
  notBoolean.boolean();
  EXPECT_FALSE(notBoolean.ok());
}

// The 18-byte stream holds "abc" and "de" as two fragments of one record, then "f" as a record of
// its own. Cutting it into pieces of 1 to 18 bytes puts a boundary at every place, inside the
// marks as well as inside the data.
TEST(RecordReader, FragmentsSplitAnywhereMakeOneRecord) {
  const std::string stream = Mark(3) + "abc" + Mark(0x80000002u) + "de" + Mark(0x80000001u) + "f";
  for (std::size_t step = 1; step <= stream.size(); ++step) {
    RecordReader reader(64);
    std::string record;
    std::vector<std::string> records;
    std::string_view rest = stream;
    while (!rest.empty()) {
      std::string_view piece = rest.substr(0, step);
      rest.remove_prefix(piece.size());
      while (!piece.empty()) {
        // feed returns how many bytes it did not take, so the piece is advanced by the difference.
        // It stops at the end of a record, and that record has to be taken before the rest is fed,
        // or the loop would make no progress.
        const std::size_t left = reader.feed(piece);
        piece.remove_prefix(piece.size() - left);
        while (reader.take(record)) records.push_back(record);
      }
    }
    ASSERT_FALSE(reader.failed()) << step;
    EXPECT_EQ(records, (std::vector<std::string>{"abcde", "f"})) << step;
  }
}

TEST(RecordReader, HoldsOneRecordAtATime) {
  RecordReader reader(64);
  const std::string two = remote::rpc::Record("one") + remote::rpc::Record("two");
  const std::size_t left = reader.feed(two);
  // Each record is a 4-byte mark and 3 bytes of data, 7 in all. The first feed stops after "one"
  // and leaves the other 7 bytes with the caller, who passes them again once the record is taken.
  EXPECT_EQ(left, two.size() - 7);
  std::string record;
  ASSERT_TRUE(reader.take(record));
  EXPECT_EQ(record, "one");
  EXPECT_EQ(reader.feed(std::string_view(two).substr(7)), 0u);
  ASSERT_TRUE(reader.take(record));
  EXPECT_EQ(record, "two");
  EXPECT_FALSE(reader.take(record));
}

// The bound of 64 applies to the whole record: 0x41 is 65 in one fragment, and 40 + 0x19 is 65
// over two. The failure comes from the mark alone, before any data of the fragment that goes too
// far, and held() at 0 shows that the 40 bytes already gathered are dropped.
TEST(RecordReader, ARecordMarkedPastTheBoundFailsTheStream) {
  struct Case {
    const char* what;
    std::string stream;
  } cases[] = {
      {"one fragment too long", Mark(0x80000041u)},
      {"fragments that add up past it", Mark(40) + std::string(40, 'x') + Mark(0x80000019u)},
      {"the largest mark", Mark(0xFFFFFFFFu)},
  };
  for (const Case& c : cases) {
    RecordReader reader(64);
    reader.feed(c.stream);
    EXPECT_TRUE(reader.failed()) << c.what;
    EXPECT_FALSE(reader.ready()) << c.what;
    EXPECT_EQ(reader.held(), 0u) << c.what;
  }
  RecordReader exact(64);
  // 0x40 is 64, so a record of exactly the bound is still accepted.
  exact.feed(Mark(0x80000040u) + std::string(64, 'x'));
  EXPECT_TRUE(exact.ready());
}

TEST(Rpc, CallHeaderIsReadAndRepliesMatch) {
  const std::string message = remote::rpc::CallMessage(7, 0x0607AF, 1, 10, "args");
  remote::rpc::Call call;
  ASSERT_EQ(remote::rpc::ReadCall(message, call), CallHeader::Call);
  EXPECT_EQ(call.xid, 7u);
  EXPECT_EQ(call.program, 0x0607AFu);
  EXPECT_EQ(call.version, 1u);
  EXPECT_EQ(call.procedure, 10u);
  EXPECT_EQ(call.arguments, "args");

  Accept status;
  std::string_view results;
  const std::string reply = remote::rpc::AcceptedReply(7, Accept::Success, "res");
  ASSERT_TRUE(remote::rpc::ReadReply(reply, 7, status, results));
  EXPECT_EQ(status, Accept::Success);
  EXPECT_EQ(results, "res");
  EXPECT_FALSE(remote::rpc::ReadReply(reply, 8, status, results));  // another call's reply

  const std::string mismatch = remote::rpc::ProgramMismatchReply(9, 1, 1);  // results view it
  // A version mismatch is still an accepted reply, so ReadReply returns true and the results carry
  // the lowest and highest version.
  ASSERT_TRUE(remote::rpc::ReadReply(mismatch, 9, status, results));
  EXPECT_EQ(status, Accept::ProgramMismatch);
  remote::xdr::Reader versions(results);
  EXPECT_EQ(versions.u32(), 1u);
  EXPECT_EQ(versions.u32(), 1u);
  EXPECT_TRUE(versions.ok());
  // A denied reply carries no accept status, so ReadReply returns false even though the xid
  // matches.
  EXPECT_FALSE(remote::rpc::ReadReply(remote::rpc::RpcMismatchReply(9), 9, status, results));
}

TEST(Rpc, MalformedCallHeaders) {
  std::string wrongVersion = remote::rpc::CallMessage(1, 2, 3, 4, "");
  // Byte 11 is the low byte of the third big-endian word, which follows the xid and the message
  // type.
  wrongVersion[11] = 3;  // RPC version 3
  std::string longAuth;
  remote::xdr::Writer w(longAuth);
  // A header written by hand: xid 1, type 0 (call), RPC version 2, program, version, procedure,
  // and credential flavor 1. The opaque that follows is the credential body, one byte over the
  // limit of 400.
  for (std::uint32_t v : {1u, 0u, 2u, 100000u, 2u, 3u, 1u}) w.u32(v);
  w.opaque(std::string(401, 'x'));
  struct Case {
    const char* what;
    std::string message;
    CallHeader expected;
  } cases[] = {
      {"empty", "", CallHeader::Garbage},
      {"xid only", Mark(1), CallHeader::Garbage},
      {"a reply", remote::rpc::AcceptedReply(1, Accept::Success), CallHeader::NotCall},
      {"RPC version 3", wrongVersion, CallHeader::RpcMismatch},
      {"cut inside the verifier", remote::rpc::CallMessage(1, 2, 3, 4, "").substr(0, 36),
       CallHeader::Garbage},
      {"credentials past 400 bytes", longAuth, CallHeader::Garbage},
  };
  for (const Case& c : cases) {
    remote::rpc::Call call;
    EXPECT_EQ(remote::rpc::ReadCall(c.message, call), c.expected) << c.what;
  }
}

}  // namespace
