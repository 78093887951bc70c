// Texts held once: copies and parts share the bytes; a buffer grows past the heap into a mapping
// without losing a byte, and a growth the system refuses is std::bad_alloc with the bytes kept.
#include "core/SharedText.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace tovrelin {
namespace {

// A text as the listener makes it: a large one in a mapping of its own.
SharedText Built(const std::string& bytes)
{
    TextBuffer buffer;
    std::memcpy(buffer.Reserve(bytes.size()), bytes.data(), bytes.size());
    buffer.Commit(bytes.size());
    return buffer.Freeze();
}

TEST(SharedText, CopiesShareTheBytesAndAPartOfASharedTextIsACopy)
{
    for (const std::size_t size : {std::size_t{6}, TextBuffer::MappedFrom * 2}) {
        std::string bytes("a\0b c\xFF", 6);
        bytes.resize(size, 'z');
        SharedText text = Built(bytes);
        EXPECT_EQ(text.View(), bytes);
        SharedText copy = text;
        EXPECT_EQ(copy.data(), text.data());
        // Shared: the part is a copy, and the text keeps its bytes.
        const SharedText part = SharedText(copy).Part(2, 3);
        EXPECT_EQ(part.View(), "b c");
        EXPECT_NE(part.data(), text.data() + 2);
        EXPECT_EQ(text.View(), bytes);
        text = SharedText();
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(copy.View(), bytes); // the other copy keeps the bytes alive
        EXPECT_TRUE(SharedText(copy).Part(size).empty());
        EXPECT_EQ(SharedText(copy).Part(size - 2, 100).View(), bytes.substr(size - 2));
    }
    EXPECT_TRUE(SharedText("").empty());
}

// A large text's mark is seen by every copy, and a part made in place starts without one; a
// small text keeps none.
TEST(SharedText, ALargeTextsMarkIsSharedByItsCopies)
{
    SharedText large = Built(std::string(TextBuffer::MappedFrom * 2, 'm'));
    const SharedText copy = large;
    EXPECT_EQ(large.Mark(), 0u);
    copy.SetMark(0x7FFFFFFFu);
    EXPECT_EQ(large.Mark(), 0x7FFFFFFFu);
    EXPECT_EQ(large.size(), TextBuffer::MappedFrom * 2);
    copy.SetMark(5);
    EXPECT_EQ(large.Mark(), 5u);
    SharedText alone = Built(std::string(TextBuffer::MappedFrom * 2, 'n'));
    alone.SetMark(9);
    const SharedText part = std::move(alone).Part(1, 10);
    EXPECT_EQ(part.View(), std::string(10, 'n'));
    EXPECT_EQ(part.Mark(), 0u);

    const SharedText small = Built("small");
    small.SetMark(7);
    EXPECT_EQ(small.Mark(), 0u);
    EXPECT_EQ(small.View(), "small");
    EXPECT_EQ(SharedText().Mark(), 0u);
}

TEST(SharedText, ThePartOfATextHeldAloneIsTheSameBlock)
{
    for (const std::size_t size : {std::size_t{6}, TextBuffer::MappedFrom * 2}) {
        std::string bytes(size, 'y');
        bytes.replace(0, 6, std::string("a\0b c\xFF", 6));
        SharedText text = Built(bytes);
        const char* const first = text.data();
        const SharedText part = std::move(text).Part(2, size - 3);
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(part.View(), bytes.substr(2, size - 3));
        // A short text moves its bytes to the front; a large one only starts later.
        EXPECT_EQ(part.data(), size > 6 ? first + 2 : first);
    }
}

TEST(SharedText, CopiesOnManyThreadsLeaveTheBytesIntact)
{
    const SharedText text(std::string(1000, 'q'));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([text] {
            for (int i = 0; i < 20000; ++i) {
                SharedText copy = text;
                SharedText part = SharedText(copy).Part(1, 10);
                ASSERT_EQ(part.View(), std::string(10, 'q'));
                ASSERT_EQ(copy.View(), text.View());
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(text.View(), std::string(1000, 'q'));
}

// Writes count bytes of a pattern in pieces of the given size, as a reader does.
void Fill(TextBuffer& buffer, std::size_t count, std::size_t piece)
{
    while (buffer.Size() < count) {
        const std::size_t n = std::min(piece, count - buffer.Size());
        char* to = buffer.Reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            to[i] = static_cast<char>('a' + (buffer.Size() + i) % 23);
        buffer.Commit(n);
    }
}

bool HoldsPattern(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != static_cast<char>('a' + i % 23))
            return false;
    return true;
}

TEST(TextBuffer, GrowsFromTheHeapIntoAMappingWithEveryByte)
{
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{4096}, TextBuffer::MappedFrom - 1,
          TextBuffer::MappedFrom, TextBuffer::MappedFrom + 1, std::size_t{50} << 20}) {
        TextBuffer buffer;
        Fill(buffer, size, 4096 + 7);
        buffer.Truncate(buffer.Size()); // keeps everything
        const SharedText text = buffer.Freeze();
        EXPECT_EQ(buffer.Size(), 0u);
        ASSERT_EQ(text.size(), size);
        EXPECT_TRUE(HoldsPattern(text.View())) << size;
    }
    TextBuffer cut;
    Fill(cut, TextBuffer::MappedFrom * 3, 1 << 16);
    cut.Truncate(10);
    EXPECT_EQ(cut.Freeze().View(), "abcdefghij");
}

// The resident memory of this process, in KiB, at its highest so far (VmHWM).
long PeakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 10, '\n');
    }
    return -1;
}

TEST(TextBuffer, ALargeTextCostsItsSizeOnce)
{
#ifdef __SANITIZE_THREAD__
    // The thread sanitizer keeps shadow memory several times the size of what a program writes,
    // and it is resident too: the peak says nothing about the text here.
    GTEST_SKIP() << "resident memory is not the program's own under the thread sanitizer";
#endif
    // In a process of its own, so that the peak belongs to this text alone.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const long before = PeakKiB();
        constexpr std::size_t Size = std::size_t{128} << 20;
        TextBuffer buffer;
        Fill(buffer, Size, 1 << 20);
        const SharedText text = buffer.Freeze();
        const SharedText copy = text;
        const long grown = PeakKiB() - before;
        std::printf("a 128 MiB text raised the peak resident memory by %ld MiB\n", grown >> 10);
        std::fflush(stdout);
        // Held once, plus at most a quarter for growth and what the process had loose.
        std::_Exit(HoldsPattern(copy.View()) && grown < long(Size / 1024 * 5 / 4) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(TextBuffer, GrowthTheSystemRefusesIsBadAllocAndKeepsTheBytes)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The address space this process holds now, plus 64 MiB.
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        statm >> pages;
        const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (64 << 20);
        const rlimit bound{limit, limit};
        if (::setrlimit(RLIMIT_AS, &bound) != 0)
            std::_Exit(2);
        TextBuffer buffer;
        try {
            Fill(buffer, std::size_t{1} << 30, 1 << 20);
        } catch (const std::bad_alloc&) {
            const std::size_t held = buffer.Size();
            const SharedText text = buffer.Freeze();
            std::_Exit(held > 0 && text.size() == held && HoldsPattern(text.View()) ? 0 : 3);
        }
        std::_Exit(4); // a gigabyte fitted in 64 MiB
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace tovrelin
