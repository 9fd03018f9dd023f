// SPDX-License-Identifier: Apache-2.0
// The DLL as the Windows loader and Explorer see it: its load-time entry
// and its version resource.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "host/driver_library.hpp"
#include "sensormatic_speed_dome_ultra.h"
#include "support/frame_recorder.hpp"
#include "support/library_path.hpp"

namespace speed_dome::testing {
namespace {

// Loads the driver DLL by path and drives the same short pan session through it after repeated
// loads, from several threads at once and after direct calls to its entry point. Each session's
// frames are compared with one expected list, so a driver that loads but no longer works fails
// too. The version tests instead copy the file's version resource into a buffer and look up the
// fixed part, the translation and the strings there.
const char kParameters[] = "<p><parameter name='address'>1</parameter></p>";

// A short session on a fresh instance: pan west at speed 49 (tilt, never
// stopped yet, gets its stop first), then stop.
Frames pan_west_and_stop(const domectl::DriverLibrary& driver) {
    // The recorder's address is the send context, so it has to outlive the instance. Its frames
    // are taken after release, which also brings any frame sent during release into the
    // comparison.
    FrameRecorder recorder;
    void* dome = driver.init(&recorder, nullptr, kParameters, &FrameRecorder::send, nullptr);
    // An empty list never equals the expected frames, so a failed init shows up as a mismatch in
    // the caller.
    if (dome == nullptr) {
        return {};
    }
    driver.movePtz(dome, -5000, 0, 0);
    driver.movePtz(dome, 0, 0, 0);
    driver.release(dome);
    return recorder.take();
}

// The last byte of each frame brings the sum of its bytes to 0 modulo 256. In the second frame
// 0x01 + 0xC0 + 0x81 + 0x31 is 0x173, so the last byte is 0x8D; 0x31 is the speed 49.
const Frames kPanWestAndStop = {
    {0x01, 0x86, 0x79}, {0x01, 0xC0, 0x81, 0x31, 0x8D}, {0x01, 0x83, 0x7C}};

using EntryPoint = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);

// The entry the loader calls, read from the loaded image's PE header.
EntryPoint entry_point_of(HMODULE module) {
    // A loaded module's handle is its base address, and the header gives the entry as an offset
    // from that base.
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    // A DLL may have no entry point, which the header marks with offset 0; returning null then
    // keeps the caller from calling the image base.
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || nt->Signature != IMAGE_NT_SIGNATURE ||
        nt->OptionalHeader.AddressOfEntryPoint == 0) {
        return nullptr;
    }
    return reinterpret_cast<EntryPoint>(
        reinterpret_cast<std::uintptr_t>(base + nt->OptionalHeader.AddressOfEntryPoint));
}

TEST(DllEntry, LoadsAgainAndAgainAndWorksEachTime) {
    // A refused process attach makes LoadLibrary fail; each round also
    // detaches, and the next attach must find nothing left over.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        domectl::DriverLibrary driver(speed_dome_library_path);
        EXPECT_EQ(pan_west_and_stop(driver), kPanWestAndStop);
    }
    // GetModuleHandleA takes no reference of its own, so null here means the rounds gave back
    // every reference they took.
    EXPECT_EQ(GetModuleHandleA(speed_dome_library_path), nullptr) << "still loaded";
}

TEST(DllEntry, ThreadsAttachAndDetachWhileLoaded) {
    domectl::DriverLibrary driver(speed_dome_library_path);
    // The vector has its full size before any thread starts and is not resized, so the references
    // stay valid. Each thread writes only its own element, which needs no lock; the joins come
    // before the first read.
    std::vector<Frames> seen(4);
    std::vector<std::thread> threads;
    for (auto& frames : seen) {
        threads.emplace_back([&driver, &frames] { frames = pan_west_and_stop(driver); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& frames : seen) {
        EXPECT_EQ(frames, kPanWestAndStop);
    }
}

TEST(DllEntry, ThreadReasonsReportSuccess) {
    // The loader ignores the result for thread reasons, so ask the entry
    // directly; process reasons are covered by loading and unloading.
    domectl::DriverLibrary driver(speed_dome_library_path);
    // This handle adds no reference either: the driver object must stay alive for as long as the
    // entry is used.
    HMODULE module = GetModuleHandleA(speed_dome_library_path);
    ASSERT_NE(module, nullptr);
    EntryPoint entry = entry_point_of(module);
    ASSERT_NE(entry, nullptr);
    for (DWORD reason : {DWORD{DLL_THREAD_ATTACH}, DWORD{DLL_THREAD_DETACH}}) {
        EXPECT_TRUE(entry(module, reason, nullptr)) << "reason " << reason;
    }
    // Shows that the extra notifications left the driver in working order.
    EXPECT_EQ(pan_west_and_stop(driver), kPanWestAndStop);
}

class VersionResource : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, so no query runs on an empty
    // buffer.
    void SetUp() override {
        const DWORD size = GetFileVersionInfoSizeA(speed_dome_library_path, nullptr);
        ASSERT_NE(size, 0U) << "no version resource, error " << GetLastError();
        data_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(speed_dome_library_path, 0, size, data_.data()));
    }

    // The result points into data_ and is valid only while that buffer is. Length counts bytes for
    // the root and the translation, but characters for strings.
    const void* query(const char* path, UINT& length) {
        void* value = nullptr;
        length = 0;
        if (!VerQueryValueA(data_.data(), path, &value, &length)) {
            return nullptr;
        }
        return value;
    }

    // The block name joins language 0x0409 and code page 0x04B0, which is 1200, the same pair the
    // translation test expects. A missing string comes back as "(absent)", so it fails as a
    // readable mismatch.
    std::string text(const char* name) {
        const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
        UINT length = 0;
        const auto* value = static_cast<const char*>(query(path.c_str(), length));
        return value == nullptr ? std::string("(absent)") : std::string(value);
    }

  private:
    std::vector<unsigned char> data_;
};

TEST_F(VersionResource, FixedPartCarriesTheProjectVersion) {
    UINT length = 0;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(query("\\", length));
    ASSERT_NE(fixed, nullptr);
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDU);
    // The header's version, which consumers compile against.
    const auto most = static_cast<DWORD>((SPEED_DOME_VERSION_MAJOR << 16) | SPEED_DOME_VERSION_MINOR);
    // Each half packs two 16-bit numbers, so 2.3.4 would give 0x00020003 and 0x00040000; the
    // fourth number is expected to be 0.
    const auto least = static_cast<DWORD>(SPEED_DOME_VERSION_PATCH << 16);
    EXPECT_EQ(fixed->dwFileVersionMS, most);
    EXPECT_EQ(fixed->dwFileVersionLS, least);
    EXPECT_EQ(fixed->dwProductVersionMS, most);
    EXPECT_EQ(fixed->dwProductVersionLS, least);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_F(VersionResource, StringsAreThoseExplorerShows) {
    UINT length = 0;
    const auto* translation = static_cast<const WORD*>(query("\\VarFileInfo\\Translation", length));
    ASSERT_NE(translation, nullptr);
    ASSERT_GE(length, 2 * sizeof(WORD));
    EXPECT_EQ(translation[0], 0x0409);  // US English
    EXPECT_EQ(translation[1], 1200);    // Unicode

    EXPECT_EQ(text("FileVersion"), SPEED_DOME_VERSION_STRING);
    EXPECT_EQ(text("ProductVersion"), SPEED_DOME_VERSION_STRING);
    EXPECT_EQ(text("OriginalFilename"), "sensormatic_speed_dome_ultra.dll");
    EXPECT_EQ(text("FileDescription"), "SpeedDome Ultra PTZ camera-control driver");
    EXPECT_EQ(text("ProductName"), "SpeedDome Ultra driver");
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the text free.
    EXPECT_EQ(text("LegalCopyright").rfind("Copyright", 0), 0U) << text("LegalCopyright");
}

}  // namespace
}  // namespace speed_dome::testing
