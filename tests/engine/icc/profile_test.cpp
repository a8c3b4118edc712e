// The profile record and its stream layer: memory and file streams (bounds,
// short reads, overflow probes, the counting pass), the constructors, the tag
// lookup and the header accessors.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "error_recorder.h"
#include "icc/profile.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

// Closes the stream (when there is one) and frees the record.
struct ProfileDeleter {
    // Both the stream and Close are tested because a record can lack either: a fresh one has
    // neither, and one bound for counting has a Close routine but no stream.
    void operator()(tnwProfile *profile) const
    {
        if (profile->stream && profile->Close)
            profile->Close(profile);
        // Freeing comes last because Close takes the record itself as its argument and clears or
        // reads the handle in it.
        _tnwFreeProfileRecord(profile);
    }
};
using ProfilePtr = std::unique_ptr<tnwProfile, ProfileDeleter>;

// Each byte equals its own offset modulo 256, so a copy that starts at the wrong place shows up as
// a wrong value. Blocks of up to 256 bytes hold no value twice; the tests here use at most 128.
std::vector<uint8_t> CountingBytes(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; i++)
        bytes[i] = uint8_t(i);
    return bytes;
}

// A private directory under the system's temporary directory, removed at the end.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // array and not a pointer to a string literal.
        char pattern[] = "/tmp/tnw_profile_test_XXXXXX";
        char *made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        // The check above records a failure but lets the constructor go on, so a null result needs
        // a substitute: building a std::string from a null pointer is undefined.
        path_ = made ? made : "/tmp";
    }
    ~TempDir()
    {
        // Entries are removed newest first because a directory can be removed only when it is
        // empty. After MakeDir("a"), MakeDir("a/b") and WriteFile("a/b/c"), the order is c, then
        // b, then a.
        for (auto it = created_.rbegin(); it != created_.rend(); ++it)
            std::remove(it->c_str());
        // This succeeds only if nothing is left inside, so a file that a test creates by itself
        // has to be registered through Track.
        rmdir(path_.c_str());
    }
    const std::string &Path() const { return path_; }
    // Writes `bytes` to a file under the directory; `name` may contain
    // subdirectories made with MakeDir first.
    std::string WriteFile(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        std::string full = path_ + "/" + name;
        FILE *f = std::fopen(full.c_str(), "wb");
        // EXPECT is used here since ASSERT expands to a plain return, which does not compile in a
        // function that returns a string. The null test that follows is therefore still needed.
        EXPECT_NE(f, nullptr) << full;
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        created_.push_back(full);
        return full;
    }
    std::string MakeDir(const std::string &name)
    {
        std::string full = path_ + "/" + name;
        // mkdir creates only the last component, so parents must be made first, each with its own
        // call. Mode 0700 limits access to the owner.
        EXPECT_EQ(mkdir(full.c_str(), 0700), 0) << full;
        created_.push_back(full);
        return full;
    }
    // Creates nothing on disk; it only registers a name for removal and returns the full path, for
    // tests in which the code under test or the test itself opens the file.
    std::string Track(const std::string &name)
    {
        created_.push_back(path_ + "/" + name);
        return created_.back();
    }

private:
    std::string path_;
    std::vector<std::string> created_;
};

// A file that cannot be opened yields an empty vector, so a comparison with non-empty expected
// data fails without a crash.
std::vector<uint8_t> ReadWholeFile(const std::string &path)
{
    std::vector<uint8_t> bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    // The variable is an int so that EOF stays distinct from the byte 0xFF; in a char type the
    // loop could stop early at such a byte, or never stop.
    int c;
    while ((c = std::fgetc(f)) != EOF)
        bytes.push_back(uint8_t(c));
    std::fclose(f);
    return bytes;
}

// ---------------------------------------------------------------------------
// Memory stream reads and seeks, over a 100-byte block holding 0, 1, ... 99.
// ---------------------------------------------------------------------------

class MemoryStream : public EngineTest {
protected:
    // A fatal assertion in SetUp makes GoogleTest skip the test body, so the tests of this fixture
    // can use the profile without checking it again.
    void SetUp() override
    {
        block = CountingBytes(100);
        profile.reset(_tnwNewMemoryProfile(block.data(), uint32_t(block.size())));
        ASSERT_NE(profile, nullptr);
    }
    std::vector<uint8_t> block;
    ProfilePtr profile;
};

// Write stays null on a profile opened for reading. The non-zero ownsBlock says that the stream
// holds its own copy of the data, in contrast to the wrapped block that MemoryStreamOpen gives in
// mode 'w'.
TEST_F(MemoryStream, BindsTheFourReadOperations)
{
    EXPECT_EQ(profile->Read, &MemoryStreamRead);
    EXPECT_EQ(profile->Seek, &MemoryStreamSeek);
    EXPECT_EQ(profile->Close, &MemoryStreamClose);
    EXPECT_EQ(profile->Tell, &MemoryStreamTell);
    EXPECT_EQ(profile->Write, nullptr);
    EXPECT_STREQ(profile->fileName, "");
    EXPECT_EQ(profile->writeOnRelease, 0);
    auto *stream = static_cast<tnwMemoryStream *>(profile->stream);
    EXPECT_EQ(stream->size, 100u);
    EXPECT_EQ(stream->position, 0u);
    EXPECT_NE(stream->ownsBlock, 0);
}

TEST_F(MemoryStream, SeekAllowsTheEndAndRefusesPastIt)
{
    struct Case {
        uint64_t offset;
        bool ok;
    };
    // Offsets are 64-bit while the block size is 32-bit, so the comparison has to be made before
    // any narrowing. 0x100000064 cut to 32 bits is 0x64, or 100, which would pass as the end of
    // the block.
    const Case cases[] = {
        {0, true},
        {57, true},
        {100, true},                 // the size itself
        {101, false},                // one past
        {0x100000000ull, false},     // would be 0 if cut to 32 bits
        {0x100000064ull, false},     // would be 100
        {UINT64_MAX, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offset);
        errors.Clear();
        // Every case starts from 37, an offset that no case asks for. A refused seek that still
        // moved the position would then be noticed by the Tell check.
        ASSERT_EQ(profile->Seek(profile.get(), 37), 0);
        int result = profile->Seek(profile.get(), c.offset);
        if (c.ok) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(profile->Tell(profile.get()), c.offset);
            EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
        } else {
            EXPECT_EQ(result, 1);
            // A refused seek leaves the position as it was and gives exactly one report; clearing
            // the recorder per case is what makes the count of one meaningful.
            EXPECT_EQ(profile->Tell(profile.get()), 37u);
            ASSERT_EQ(errors.Count(), 1u);
            EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_FATAL);
            EXPECT_EQ(errors.Last(), "Pointer error; probably corrupted file");
        }
    }
}

TEST_F(MemoryStream, ReadOfWholeItemsAdvances)
{
    // From 88, three items of 4 bytes end at 88 + 12 = 100, the last position allowed. The read
    // must count as complete, with no report, and the return value is in items, not bytes.
    ASSERT_EQ(profile->Seek(profile.get(), 88), 0);
    uint8_t buffer[12];
    EXPECT_EQ(profile->Read(buffer, 4, 3, profile.get()), 3u);
    EXPECT_EQ(profile->Tell(profile.get()), 100u);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(buffer[i], 88 + i);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(MemoryStream, ShortReadCopiesWhatIsLeftAndFails)
{
    ASSERT_EQ(profile->Seek(profile.get(), 96), 0);
    uint8_t buffer[10];
    // The filler 0xEE lies outside the block's values 0 to 99, so bytes that the short read left
    // alone can be told from copied ones.
    std::memset(buffer, 0xEE, sizeof buffer);
    // Only 100 - 96 = 4 bytes remain of the 10 requested. They are copied and the position moves
    // to the end, yet the result is 0 items, so callers must go by the return value and not by the
    // buffer or the position.
    EXPECT_EQ(profile->Read(buffer, 10, 1, profile.get()), 0u);
    ASSERT_EQ(errors.Count(), 1u);
    EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_WARNING);
    EXPECT_EQ(errors.Last(), "Read from memory error. Got 4 bytes, block should be of 10 bytes");
    EXPECT_EQ(profile->Tell(profile.get()), 100u);
    const uint8_t expected[10] = {96, 97, 98, 99, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0);

    // At the end, any further byte is a short read of nothing.
    errors.Clear();
    EXPECT_EQ(profile->Read(buffer, 1, 1, profile.get()), 0u);
    EXPECT_EQ(errors.Last(), "Read from memory error. Got 0 bytes, block should be of 1 bytes");
}

// Requests whose byte count wraps a 32-bit sum or product must fail as short
// reads. The buffer is exactly the bytes left, so the sanitizer build catches
// any copy beyond them, and any read past the block.
TEST_F(MemoryStream, OverflowProbesFailWithoutTouchingMemoryPastTheBlock)
{
    struct Case {
        uint32_t position;
        // Size and count are kept apart because their product is itself part of the test: 2 x
        // 0x80000001 is 4294967298 in 64 bits but 2 in 32 bits, which would look like a small read
        // that fits.
        size_t itemSize;
        size_t itemCount;
        const char *message;
    };
    const Case cases[] = {
        // 2 x 0x80000001 is 2 modulo 2^32.
        {0, 2, 0x80000001u, "Read from memory error. Got 100 bytes, block should be of 4294967298 bytes"},
        {0, 0x80000001u, 2, "Read from memory error. Got 100 bytes, block should be of 4294967298 bytes"},
        // position + n is 76 modulo 2^32.
        {60, 1, 0xFFFFFFF0u, "Read from memory error. Got 40 bytes, block should be of 4294967280 bytes"},
        // The product does not fit 64 bits either.
        {4, SIZE_MAX, 2, nullptr},
        {99, SIZE_MAX, SIZE_MAX, nullptr},
    };
    // The sum is the other place where wrapping matters: 60 + 0xFFFFFFF0 in 32 bits is 44, below
    // the size of 100, so a bounds check on the wrapped sum would let the request through.
    // Comparing the request with the bytes left, 100 - 60 = 40, avoids that.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " " << c.itemSize << " x " << c.itemCount);
        errors.Clear();
        ASSERT_EQ(profile->Seek(profile.get(), c.position), 0);
        std::vector<uint8_t> buffer(100 - c.position);
        EXPECT_EQ(profile->Read(buffer.data(), c.itemSize, c.itemCount, profile.get()), 0u);
        EXPECT_EQ(profile->Tell(profile.get()), 100u);
        ASSERT_EQ(errors.Count(), 1u);
        EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_WARNING);
        // Where the product exceeds 64 bits there is no exact byte count to print, so those cases
        // check the severity and the single report but not the text.
        if (c.message) {
            EXPECT_EQ(errors.Last(), c.message);
        }
        // Even an oversized request delivers the remaining bytes. From position 60 the buffer
        // receives 60 to 99, so buffer[0] is 60 and buffer[39] is 99.
        for (size_t i = 0; i < buffer.size(); i++)
            ASSERT_EQ(buffer[i], uint8_t(c.position + i));
    }
}

TEST_F(EngineTest, MemoryProfileWorksOnAPrivateCopy)
{
    auto block = std::make_unique<uint8_t[]>(16);
    for (int i = 0; i < 16; i++)
        block[i] = uint8_t(0xA0 + i);
    ProfilePtr profile(_tnwNewMemoryProfile(block.get(), 16));
    ASSERT_NE(profile, nullptr);
    // Clearing comes before the release so that a stream still pointing at this block would read
    // zeros, or freed memory that a sanitizer reports, in place of 0xA0 to 0xAF.
    std::memset(block.get(), 0, 16);
    block.reset();  // the caller may free it at once

    uint8_t buffer[16];
    ASSERT_EQ(profile->Read(buffer, 16, 1, profile.get()), 1u);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(buffer[i], 0xA0 + i);
}

TEST_F(EngineTest, EmptyMemoryBlockGivesAValidEmptyStream)
{
    ProfilePtr profile(_tnwNewMemoryProfile(nullptr, 0));
    ASSERT_NE(profile, nullptr);
    auto *stream = static_cast<tnwMemoryStream *>(profile->stream);
    // A null pointer with size 0 is accepted, and the stream's own block is still non-null, so
    // code that uses it need not treat empty input as a special case.
    EXPECT_NE(stream->block, nullptr);
    // With size 0, offset 0 is also the end and is therefore allowed, while offset 1 further down
    // is already past it and returns 1.
    EXPECT_EQ(profile->Seek(profile.get(), 0), 0);
    EXPECT_TRUE(errors.Empty());
    uint8_t byte = 0;
    EXPECT_EQ(profile->Read(&byte, 1, 1, profile.get()), 0u);
    EXPECT_EQ(errors.Last(), "Read from memory error. Got 0 bytes, block should be of 1 bytes");
    EXPECT_EQ(profile->Seek(profile.get(), 1), 1);
}

TEST(MemoryStreamOpen, OtherModesWrapTheCallersBlock)
{
    uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};  // on the stack: freeing it would be fatal
    // The mode decides ownership: with 'w' the stream refers to the caller's array itself, so the
    // array has to outlive the stream.
    tnwMemoryStream *stream = MemoryStreamOpen(block, sizeof block, 'w');
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->block, block);
    EXPECT_EQ(stream->ownsBlock, 0);
    EXPECT_EQ(stream->size, 8u);

    tnwProfile *profile = _tnwNewProfile();
    ASSERT_NE(profile, nullptr);
    // Close works on a profile record and not on a bare stream, so the stream is attached by hand.
    // Close then sets the handle to null, which keeps a later cleanup from closing it twice.
    profile->stream = stream;
    EXPECT_EQ(MemoryStreamClose(profile), 0);
    EXPECT_EQ(profile->stream, nullptr);
    EXPECT_EQ(block[0], 1);
    _tnwFreeProfileRecord(profile);
}

// A null handle is a normal state: a counting output has Close bound but no stream, and closing it
// has to return 0 like any other close.
TEST(StreamClose, IsSafeOnANullHandle)
{
    tnwProfile *profile = _tnwNewProfile();
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(MemoryStreamClose(profile), 0);
    EXPECT_EQ(FileStreamClose(profile), 0);
    _tnwFreeProfileRecord(profile);
}

// ---------------------------------------------------------------------------
// Output binding and writes
// ---------------------------------------------------------------------------

// Without a target, both writers only count (the save's first pass).
TEST_F(EngineTest, CountingPassOnlyCounts)
{
    // Holding the expected routines next to the binder lets one loop put the memory and file
    // writers through the same contract. The lambdas capture nothing, so they convert to plain
    // function pointers.
    struct Binding {
        const char *name;
        void (*bind)(tnwProfile *);
        tnwStreamWrite write;
        tnwStreamClose close;
    };
    const Binding bindings[] = {
        {"memory", [](tnwProfile *p) { _tnwSetMemoryOutput(p, nullptr, 0); }, MemoryStreamWrite, MemoryStreamClose},
        {"file", [](tnwProfile *p) { _tnwSetFileOutput(p, nullptr); }, FileStreamWrite, FileStreamClose},
    };
    const std::vector<uint8_t> data = CountingBytes(128);
    for (const auto &b : bindings) {
        SCOPED_TRACE(b.name);
        ProfilePtr profile(_tnwNewProfile());
        ASSERT_NE(profile, nullptr);
        b.bind(profile.get());
        EXPECT_EQ(profile->stream, nullptr);
        EXPECT_EQ(profile->Write, b.write);
        EXPECT_EQ(profile->Close, b.close);

        // A write of zero bytes is a success that leaves the counter alone. The next two writes
        // add up to 128 + 3 = 131.
        EXPECT_EQ(profile->Write(profile.get(), 0, data.data()), 1);
        EXPECT_EQ(profile->bytesWritten, 0u);
        EXPECT_EQ(profile->Write(profile.get(), 128, data.data()), 1);
        EXPECT_EQ(profile->Write(profile.get(), 3, data.data()), 1);
        EXPECT_EQ(profile->bytesWritten, 131u);

        // An ICC size is 32-bit: the counter must fail rather than wrap.
        profile->bytesWritten = 0xFFFFFFF0u;
        // 0xFFFFFFF0 + 0x20 is 0x100000010, which would wrap to 0x10. The write returns 0 and the
        // counter keeps its old value; the following 0x0F bytes reach exactly 0xFFFFFFFF, the
        // largest count that fits.
        EXPECT_EQ(profile->Write(profile.get(), 0x20, data.data()), 0);
        EXPECT_EQ(profile->bytesWritten, 0xFFFFFFF0u);
        EXPECT_EQ(profile->Write(profile.get(), 0x0F, data.data()), 1);

        EXPECT_EQ(profile->Close(profile.get()), 0);
        // The refused write gave no report, so its return value is the only sign of failure the
        // caller gets.
        EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
    }
}

// Binding an output leaves the read side of an opened profile alone.
TEST_F(EngineTest, OutputBindingKeepsTheReadOperations)
{
    uint8_t block[4] = {0};
    ProfilePtr profile(_tnwNewMemoryProfile(block, sizeof block));
    ASSERT_NE(profile, nullptr);
    // The binding overwrites Close, and the stream handle belongs with it. Copying the whole
    // record first allows both to be put back together; otherwise the deleter would no longer use
    // MemoryStreamClose on the memory stream, and its block would not be released.
    tnwProfile saved = *profile;
    _tnwSetFileOutput(profile.get(), nullptr);
    EXPECT_EQ(profile->Read, &MemoryStreamRead);
    EXPECT_EQ(profile->Seek, &MemoryStreamSeek);
    EXPECT_EQ(profile->Tell, &MemoryStreamTell);
    EXPECT_EQ(profile->Close, &FileStreamClose);
    *profile = saved;  // as the save routines put the record back
}

TEST_F(EngineTest, MemoryWriteRefusesToPassTheBlock)
{
    // A 16-byte output inside a larger buffer whose tail must stay untouched.
    std::vector<uint8_t> buffer(24, 0xEE);
    const std::vector<uint8_t> data = CountingBytes(16);
    ProfilePtr profile(_tnwNewProfile());
    ASSERT_NE(profile, nullptr);
    // Only 16 of the 24 bytes are declared to the stream. An overrun would land in the remaining
    // 8, still inside the vector, where the comparison with 0xEE finds it.
    _tnwSetMemoryOutput(profile.get(), buffer.data(), 16);
    ASSERT_NE(profile->stream, nullptr);

    EXPECT_EQ(profile->Write(profile.get(), 10, data.data()), 1);
    // 10 + 7 = 17 exceeds 16, so the whole write is refused and the counter stays at 10; nothing
    // is written in part. The 6-byte write after it ends at exactly 16 and is accepted.
    EXPECT_EQ(profile->Write(profile.get(), 7, data.data() + 10), 0);
    EXPECT_EQ(profile->bytesWritten, 10u);
    EXPECT_EQ(profile->Write(profile.get(), 6, data.data() + 10), 1);
    EXPECT_EQ(profile->bytesWritten, 16u);
    EXPECT_EQ(profile->Write(profile.get(), 1, data.data()), 0);
    // At position 16, adding SIZE_MAX wraps to 15, which is below the limit. The check therefore
    // has to compare the length with the space left, here 0.
    EXPECT_EQ(profile->Write(profile.get(), SIZE_MAX, data.data()), 0);

    for (int i = 0; i < 16; i++)
        EXPECT_EQ(buffer[i], i);
    for (int i = 16; i < 24; i++)
        EXPECT_EQ(buffer[i], 0xEE) << i;

    EXPECT_EQ(profile->Close(profile.get()), 0);  // the caller's block survives
    EXPECT_EQ(buffer[0], 0);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(EngineTest, FileOutputWritesTheBytes)
{
    // The directory is declared before the profile, so it is destroyed after it: any stream still
    // open is closed before the files are removed.
    TempDir dir;
    std::string path = dir.Track("out.icc");
    const std::vector<uint8_t> data = CountingBytes(40);
    ProfilePtr profile(_tnwNewProfile());
    ASSERT_NE(profile, nullptr);
    std::FILE *stream = std::fopen(path.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    _tnwSetFileOutput(profile.get(), stream);
    ASSERT_EQ(profile->stream, stream);
    EXPECT_EQ(profile->Write(profile.get(), 30, data.data()), 1);
    EXPECT_EQ(profile->Write(profile.get(), 10, data.data() + 30), 1);
    EXPECT_EQ(profile->bytesWritten, 40u);
    // Closing has to precede the read-back, because stdio may still hold written bytes in its
    // buffer. It also disposes of the FILE that was handed to the profile, so the test has no
    // fclose of its own.
    EXPECT_EQ(profile->Close(profile.get()), 0);
    EXPECT_EQ(ReadWholeFile(path), data);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// ---------------------------------------------------------------------------
// File stream
// ---------------------------------------------------------------------------

TEST_F(EngineTest, FileProfileReadsAndFailsPastTheEnd)
{
    TempDir dir;
    std::string path = dir.WriteFile("ten.bin", CountingBytes(10));
    ProfilePtr profile(_tnwNewFileProfile(path.c_str()));
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->Read, &FileStreamRead);
    EXPECT_EQ(profile->Seek, &FileStreamSeek);
    EXPECT_EQ(profile->Close, &FileStreamClose);
    EXPECT_EQ(profile->Tell, &FileStreamTell);
    EXPECT_EQ(profile->Write, nullptr);
    EXPECT_EQ(profile->fileName, path);

    // Two whole items of four are there: the report counts whole items only.
    uint8_t buffer[12];
    // The file holds 10 bytes, so two items of 4 are complete and 2 bytes are left over. The
    // result is 0 and not 2: as with the memory stream, a read either delivers all its items or
    // counts as failed. The memory stream, however, reports the exact bytes left.
    EXPECT_EQ(profile->Read(buffer, 4, 3, profile.get()), 0u);
    ASSERT_EQ(errors.Count(), 1u);
    EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_WARNING);
    EXPECT_EQ(errors.Last(), "Read error. Got 8 bytes, block should be of 12 bytes");

    errors.Clear();
    // The C standard leaves the file position indeterminate after a partly read item, so the test
    // seeks to a known offset first. From 6, two items of 2 bytes end exactly at 10 and succeed.
    ASSERT_EQ(profile->Seek(profile.get(), 6), 0);
    EXPECT_EQ(profile->Tell(profile.get()), 6u);
    EXPECT_EQ(profile->Read(buffer, 2, 2, profile.get()), 2u);
    EXPECT_EQ(buffer[0], 6);
    EXPECT_EQ(buffer[3], 9);
    EXPECT_EQ(profile->Tell(profile.get()), 10u);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(EngineTest, FileSeekBeyondTheFileOffsetRangeFails)
{
    TempDir dir;
    std::string path = dir.WriteFile("ten.bin", CountingBytes(10));
    ProfilePtr profile(_tnwNewFileProfile(path.c_str()));
    ASSERT_NE(profile, nullptr);
    // The offset is one more than a long can hold, and fseek takes a long, so a plain cast could
    // turn it negative. The conversion to uint64_t comes before the addition because LONG_MAX + 1
    // would overflow as a signed value.
    EXPECT_EQ(profile->Seek(profile.get(), uint64_t(LONG_MAX) + 1), 1);
    ASSERT_EQ(errors.Count(), 1u);
    EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_FATAL);
    EXPECT_EQ(errors.Last(), "Seek error; probably corrupted file");
}

TEST_F(EngineTest, MissingFileIsReported)
{
    TempDir dir;
    std::string path = dir.Path() + "/absent.icc";
    // Failure gives back null and no record, so there is nothing to free; the single fatal report
    // carries the path as it was passed in.
    EXPECT_EQ(_tnwNewFileProfile(path.c_str()), nullptr);
    ASSERT_EQ(errors.Count(), 1u);
    EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_FATAL);
    EXPECT_EQ(errors.Last(), "File '" + path + "' not found");
}

TEST_F(EngineTest, LongPathIsCutTo255CharactersOnReadOpen)
{
    TempDir dir;
    // "<dir>/<100 a>/<100 b>/<c...>": components stay below the file system's
    // 255-byte name limit.
    std::string rel = std::string(100, 'a');
    dir.MakeDir(rel);
    rel += "/" + std::string(100, 'b');
    dir.MakeDir(rel);
    // The subtracted 2 stands for the slash just added and the one WriteFile inserts. With a
    // 28-character directory and rel at 201 characters, the last name gets 300 - 28 - 201 - 2 = 69
    // characters, for a total of 300.
    rel += "/" + std::string(300 - dir.Path().size() - rel.size() - 2, 'c');
    std::string path = dir.WriteFile(rel, CountingBytes(4));
    ASSERT_EQ(path.size(), 300u);

    ProfilePtr profile(_tnwNewFileProfile(path.c_str()));
    // Only the full 300-character path exists on disk, so a non-null result shows that the file is
    // opened by the uncut path and that the cut applies just to the stored name.
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(std::string(profile->fileName), path.substr(0, 255));

    // This check is stricter than the read open, which accepts the long path and shortens the
    // name: here 300 and 256 characters are refused, and 255 is the longest that fits.
    EXPECT_EQ(_tnwFileNameFits(path.c_str()), 0);
    EXPECT_EQ(_tnwFileNameFits(path.substr(0, 256).c_str()), 0);
    EXPECT_EQ(_tnwFileNameFits(path.substr(0, 255).c_str()), 1);
}

// ---------------------------------------------------------------------------
// Tag lookup
// ---------------------------------------------------------------------------

class TagLookup : public EngineTest {
protected:
    void SetUp() override
    {
        profile.reset(_tnwNewProfile());
        ASSERT_NE(profile, nullptr);
        // The table covers the special cases of a lookup: anonymous entries with signature 0 at
        // indices 0 and 3, and "desc" twice, at 1 and 4.
        const uint32_t sigs[] = {0, TNW_SIG("desc"), TNW_SIG("wtpt"), 0, TNW_SIG("desc")};
        for (uint32_t s : sigs)
            profile->tagSignatures[profile->tagCount++] = s;
    }
    ProfilePtr profile;
};

TEST_F(TagLookup, FindsTheFirstEntryAndReportsOnlyOnRequest)
{
    struct Case {
        uint32_t signature;
        int report;
        int index;
        const char *message;
    };
    // Signature 0 gives -1 with no report even when one is requested. The message prints the
    // signature in hexadecimal: the characters A, 2, B, 0 are 0x41, 0x32, 0x42, 0x30, hence
    // 41324230.
    const Case cases[] = {
        {TNW_SIG("desc"), 1, 1, nullptr},         // first of two entries
        {TNW_SIG("wtpt"), 1, 2, nullptr},
        {0, 1, -1, nullptr},                      // anonymous entries exist, yet never found
        {TNW_SIG("A2B0"), 1, -1, "Tag '41324230' not found"},
        {TNW_SIG("A2B0"), 0, -1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.signature << " report " << c.report);
        errors.Clear();
        EXPECT_EQ(_tnwFindTag(profile.get(), c.signature, c.report), c.index);
        if (c.message) {
            ASSERT_EQ(errors.Count(), 1u);
            EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_FATAL);
            EXPECT_EQ(errors.Last(), c.message);
        } else {
            EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
        }
    }
}

TEST_F(TagLookup, PublicQueries)
{
    // Unlike the index lookup, this answers 1 or 0, and a missing tag is an ordinary answer that
    // leaves no report.
    EXPECT_EQ(tnwHasTag(profile.get(), TNW_SIG("wtpt")), 1);
    EXPECT_EQ(tnwHasTag(profile.get(), 0), 0);
    EXPECT_EQ(tnwHasTag(profile.get(), TNW_SIG("A2B0")), 0);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);

    EXPECT_EQ(tnwCountTags(profile.get()), 5);  // anonymous blocks included

    // An index outside 0 to 4 gives 0, but so does the anonymous entry at index 0, so a result of
    // 0 alone does not mark the end of the table; loops should use the tag count. Index 4 reaches
    // the second "desc", which a search by signature does not return.
    const struct { int index; uint32_t signature; } cases[] = {
        {-1, 0}, {INT_MIN, 0}, {0, 0}, {1, TNW_SIG("desc")}, {2, TNW_SIG("wtpt")},
        {4, TNW_SIG("desc")}, {5, 0}, {TNW_MAX_TABLE_TAG, 0}, {INT_MAX, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tnwTagSignatureAt(profile.get(), c.index), c.signature) << c.index;
}

// ---------------------------------------------------------------------------
// The empty record and the header accessors
// ---------------------------------------------------------------------------

TEST(NewProfile, IsZeroFilledWithTheD50Illuminant)
{
    ProfilePtr profile(_tnwNewProfile());
    ASSERT_NE(profile, nullptr);
    tnwXYZ illuminant{};
    // The three comparisons are exact, so the record holds the decimal values themselves. A number
    // rebuilt from the header's 16.16 fixed point, such as 63190 / 65536 = 0.9642028, would not be
    // equal to 0.9642.
    EXPECT_EQ(tnwGetIlluminant(&illuminant, profile.get()), 1);
    // ICC PCS illuminant D50, as encoded in the header (ICC.1 7.2.16).
    EXPECT_EQ(illuminant.X, 0.9642);
    EXPECT_EQ(illuminant.Y, 1.0);
    EXPECT_EQ(illuminant.Z, 0.8249);
    EXPECT_EQ(profile->stream, nullptr);
    EXPECT_EQ(profile->tagCount, 0);
    // None of the operations is bound in a fresh record, so callers must attach a stream or an
    // output before calling through these pointers.
    EXPECT_EQ(profile->Read, nullptr);
    EXPECT_EQ(profile->Seek, nullptr);
    EXPECT_EQ(profile->Close, nullptr);
    EXPECT_EQ(profile->Tell, nullptr);
    EXPECT_EQ(profile->Write, nullptr);
    EXPECT_EQ(profile->bytesWritten, 0u);
    EXPECT_EQ(tnwGetProfileClass(profile.get()), 0u);
    EXPECT_EQ(tnwGetICCVersion(profile.get()), 0u);
    EXPECT_STREQ(profile->fileName, "");
}

// Each accessor pair must reach its own field: set all to distinct values,
// then read every one back.
TEST(HeaderAccessors, EachPairReachesItsOwnField)
{
    struct Pair {
        void (*set)(tnwProfile *, uint32_t);
        uint32_t (*get)(const tnwProfile *);
        // The member pointer lets the test look at the field directly. A setter and getter that
        // shared the same wrong field would still agree with each other, and only this check would
        // tell.
        uint32_t tnwProfile::*field;
    };
    const Pair pairs[] = {
        {tnwSetProfileClass, tnwGetProfileClass, &tnwProfile::deviceClass},
        {tnwSetProfileSpace, tnwGetProfileSpace, &tnwProfile::colorSpace},
        {tnwSetProfilePCS, tnwGetProfilePCS, &tnwProfile::pcs},
        {tnwSetProfileIntent, tnwGetProfileIntent, &tnwProfile::renderingIntent},
        {tnwSetProfileFlags, tnwGetProfileFlags, &tnwProfile::flags},
        {tnwSetProfileAttributes, tnwGetProfileAttributes, &tnwProfile::attributes},
        {tnwSetICCVersion, tnwGetICCVersion, &tnwProfile::version},
    };
    ProfilePtr profile(_tnwNewProfile());
    ASSERT_NE(profile, nullptr);
    uint32_t value = 0x11110000u;
    for (const auto &p : pairs)
        p.set(profile.get(), value++);
    // Reading starts only after all setters have run, with the count back at its start. Two pairs
    // sharing a field would leave the later value in it, and the earlier pair's comparison would
    // fail.
    value = 0x11110000u;
    for (const auto &p : pairs) {
        EXPECT_EQ(p.get(profile.get()), value);
        EXPECT_EQ(profile.get()->*p.field, value);
        value++;
    }
}

TEST(HeaderAccessors, CopyingGettersTakeTheDestinationFirst)
{
    ProfilePtr profile(_tnwNewProfile());
    ASSERT_NE(profile, nullptr);
    // The white and black points differ in every component, so a getter that returned the other
    // point would be caught even though only one component of each is compared.
    profile->mediaWhitePoint = {0.95, 1.0, 1.09};
    profile->mediaBlackPoint = {0.01, 0.02, 0.03};
    // tm_year counts from 1900, so 104 means 2004; the structure is handed out in the C library's
    // form without conversion.
    profile->created.tm_year = 104;
    profile->created.tm_mday = 29;

    tnwXYZ white{}, black{};
    EXPECT_EQ(tnwGetMediaWhitePoint(&white, profile.get()), 1);
    EXPECT_EQ(tnwGetMediaBlackPoint(&black, profile.get()), 1);
    EXPECT_EQ(white.Z, 1.09);
    EXPECT_EQ(black.Y, 0.02);
    struct tm created {};
    EXPECT_EQ(tnwGetCreationDateTime(&created, profile.get()), 1);
    EXPECT_EQ(created.tm_year, 104);
    EXPECT_EQ(created.tm_mday, 29);
}

TEST(HeaderAccessors, ProfileIDIsCopiedIn)
{
    ProfilePtr profile(_tnwNewProfile());
    ASSERT_NE(profile, nullptr);
    uint8_t id[TNW_PROFILE_ID_SIZE];
    // The final comparison uses the sum without a cast, so these values work for an ID of up to 16
    // bytes, 0xF0 to 0xFF.
    for (int i = 0; i < TNW_PROFILE_ID_SIZE; i++)
        id[i] = uint8_t(0xF0 + i);
    tnwSetProfileIDBytes(profile.get(), id);
    // Clearing the caller's array after the call shows that the setter copied the bytes and kept
    // no pointer to it.
    std::memset(id, 0, sizeof id);
    // Since the getter returns a pointer into the record, it is valid only as long as the record
    // exists and shows any later change to the ID.
    const uint8_t *stored = tnwGetProfileIDBytes(profile.get());
    EXPECT_EQ(stored, profile->profileID);  // inside the record, not a copy
    for (int i = 0; i < TNW_PROFILE_ID_SIZE; i++)
        EXPECT_EQ(stored[i], 0xF0 + i);
}

} // namespace
