// An independent reading of profile bytes written by the engine.
//
// It decodes the header and the tag directory with its own big-endian
// reads, shares no code with the engine's reader, and checks the layout the
// writer promises: the size field equals the byte count, "acsp", reserved
// bytes zero, every tag inside the file on a 4-byte boundary after the
// directory, in directory order, without overlap (linked entries of one
// span excepted), 0 to 3 zero bytes between tags, the last tag ending the
// file, the type each tag signature is written as (no version 2 text type
// under a 4.x header), each type's own length rule (a "curv" of n entries is
// 12 + 2n bytes, and so on), and that a version 4 profile ID, when not zero,
// is the MD5 of the profile with flags, intent and ID zeroed (its own MD5).
// A writer and a reader sharing one bug cannot pass it together.
//
//   icc::CheckResult r = icc::CheckWrittenProfile(bytes);
//   EXPECT_TRUE(r.Ok()) << r.Describe();
//   EXPECT_EQ(r.tags[0].type, icc::Sig("desc"));
#ifndef TNW_TEST_ICC_CHECKER_H
#define TNW_TEST_ICC_CHECKER_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace icc {

struct CheckedTag {
    uint32_t signature;
    uint32_t offset;
    uint32_t size;
    uint32_t type;   // first 4 bytes of the element (0 when outside the file)
};

struct CheckResult {
    std::vector<std::string> problems;

    uint32_t profileSize = 0, cmm = 0, version = 0, deviceClass = 0, colorSpace = 0, pcs = 0;
    std::array<uint16_t, 6> date{};   // year, month, day, hours, minutes, seconds
    uint32_t magic = 0, platform = 0, flags = 0, manufacturer = 0, model = 0;
    uint32_t attributesHigh = 0, attributesLow = 0, intent = 0, creator = 0;
    std::array<int32_t, 3> illuminant{};   // raw s15.16 words
    std::array<uint8_t, 16> profileID{};
    // The MD5 of the bytes with flags, intent and ID zeroed: what a version
    // 4 ID must be (checked when the ID is not zero).
    std::array<uint8_t, 16> computedID{};
    std::vector<CheckedTag> tags;

    bool Ok() const { return problems.empty(); }
    std::string Describe() const;
    // The directory entry of `signature`, or NULL.
    const CheckedTag *Find(uint32_t signature) const;
};

CheckResult CheckWrittenProfile(const std::vector<uint8_t> &bytes);

// The MD5 digest (RFC 1321) of `message`, the checker's own.
std::array<uint8_t, 16> MD5(const std::vector<uint8_t> &message);

// Big-endian reads used by the checker, for tests that look inside tags.
// Reads past the end give 0.
uint16_t BE16(const std::vector<uint8_t> &bytes, uint64_t offset);
uint32_t BE32(const std::vector<uint8_t> &bytes, uint64_t offset);

} // namespace icc

#endif
