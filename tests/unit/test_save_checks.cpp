// The checks the settings dialog's Save makes before it applies anything.
#include "core/Errors.h"
#include "storage/SaveChecks.h"

#include <gtest/gtest.h>

#include <optional>

namespace tovrelin {
namespace {

TEST(SaveChecks, PortFrom1To65535OrNotANumber)
{
    // Only a number outside the range is refused. Text that is no number passes here, and "$FFFF"
    // is read as hexadecimal 65535, the highest port allowed.
    for (const char* good : {"1", "31337", "65535", "$FFFF", "", "http", "abc", " 80"})
        EXPECT_EQ(PortRefusal(good), std::nullopt) << good;
    // 65536 would become 0 in sixteen bits, and the last two are the ends of the signed 32-bit
    // range; all are refused by their full value.
    for (const char* bad : {"0", "-1", "65536", "99999", "2147483647", "-2147483648"})
        EXPECT_EQ(PortRefusal(bad),
                  "The port '" + std::string(bad) + "' is not a number from 1 to 65535")
            << bad;
}

TEST(SaveChecks, OpacityFrom0To255OrNotANumber)
{
    for (const char* good : {"0", "200", "255", "$FF", "", "abc"})
        EXPECT_EQ(OpacityRefusal(good), std::nullopt) << good;
    // "$100" is 256, one past "$FF"; the message quotes the text as typed, not the number it
    // stands for.
    for (const char* bad : {"-1", "256", "$100", "2147483647"})
        EXPECT_EQ(OpacityRefusal(bad),
                  "The opacity '" + std::string(bad) + "' is not a number from 0 to 255")
            << bad;
}

// Loopback is this machine's in every network namespace; 192.0.2.1 is a documentation address
// that no machine has.
TEST(SaveChecks, AddressOfThisMachine)
{
    for (const char* good : {"", "127.0.0.1", "127.0.0.2", "0.0.0.0", "localhost"})
        EXPECT_EQ(AddressRefusal(good), std::nullopt) << good;
    // "::1" is refused although it is the IPv6 loopback address, and names under .invalid are
    // reserved never to resolve.
    for (const char* bad : {"999.1.1.1", "::1", "192.0.2.1", "no-such-host.invalid"})
        EXPECT_EQ(AddressRefusal(bad),
                  "The address '" + std::string(bad) + "' is not an address of this machine")
            << bad;
}

TEST(SaveChecks, TheFirstRefusalIsRaised)
{
    EXPECT_NO_THROW(CheckBeforeSave("127.0.0.1", "31337", "200"));
    EXPECT_NO_THROW(CheckBeforeSave("127.0.0.1", "abc", "abc")); // conversion errors come later
    try {
        // All three values are bad here, so the message shows that the address is checked first;
        // the next block has a good address and shows the port coming before the opacity.
        CheckBeforeSave("192.0.2.1", "0", "256");
        FAIL() << "nothing raised";
    } catch (const Error& error) {
        EXPECT_EQ(error.Message(), "The address '192.0.2.1' is not an address of this machine");
    }
    try {
        CheckBeforeSave("127.0.0.1", "70000", "256");
        FAIL() << "nothing raised";
    } catch (const Error& error) {
        EXPECT_EQ(error.Message(), "The port '70000' is not a number from 1 to 65535");
    }
    // The message quotes only the first 200 characters of an overlong text and puts a UTF-8
    // ellipsis after them.
    const std::string longHost(1'000'000, '9');
    try {
        CheckBeforeSave(longHost, "31337", "0");
        FAIL() << "nothing raised";
    } catch (const Error& error) {
        EXPECT_EQ(error.Message(), "The address '" + std::string(200, '9') +
                                       "\xE2\x80\xA6' is not an address of this machine");
    }
}

} // namespace
} // namespace tovrelin
