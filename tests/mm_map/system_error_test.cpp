// The text recorded for a system error code.
#include <gtest/gtest.h>

#include <string>

#include "mmap_handle.h"

namespace {

// Sets a chosen code as the last error, has an mmap_handle record its text and compares that text.
// SetLastError comes right before the capture, after the handle is built, because a call in
// between could change the code. The text is copied out before the handle is destroyed, with
// "(null)" for none.
std::string captured_text_for(DWORD code)
{
    mmap_handle handle;
    SetLastError(code);
    handle.capture_system_error();
    return handle.last_system_error() ? handle.last_system_error() : "(null)";
}

TEST(system_error_test, text_is_the_systems_own)
{
    char* buffer = nullptr;
    // With ALLOCATE_BUFFER the function expects the address of the pointer, hence the cast, and
    // LocalFree has to release what it allocates.
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    ASSERT_GT(length, 0u);
    std::string expected(buffer, length);
    LocalFree(buffer);
    EXPECT_EQ(captured_text_for(ERROR_FILE_NOT_FOUND), expected);
    EXPECT_EQ(expected.substr(expected.size() - 2), "\r\n");
}

TEST(system_error_test, message_with_inserts_is_kept_with_its_inserts)
{
    // Formatting it with inserts would read arguments that were never passed.
    std::string text = captured_text_for(ERROR_BAD_EXE_FORMAT);
    EXPECT_NE(text.find("%1"), std::string::npos) << text;
}

TEST(system_error_test, code_without_a_message_is_named_in_decimal)
{
    // Bit 29 marks codes that applications define: the system has no text.
    EXPECT_EQ(captured_text_for(0x20000001u), "System error 536870913.");
}

TEST(system_error_test, a_new_text_replaces_the_old_one)
{
    mmap_handle handle;
    handle.set_last_system_error("first");
    // The argument is the handle's own text, so it has to be copied before the old one is
    // released.
    handle.set_last_system_error(handle.last_system_error());
    EXPECT_STREQ(handle.last_system_error(), "first");
    SetLastError(0x20000002u);
    handle.capture_system_error();
    EXPECT_STREQ(handle.last_system_error(), "System error 536870914.");
}

} // namespace
