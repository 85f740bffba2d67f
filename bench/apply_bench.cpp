// The time and CPU one apply takes beyond the waits it prescribes (20, 100 and 500 ms, slept on
// a fake clock here so they cost nothing), against the simulated mouse. Side by side in one run:
//   ApplySettings          the whole sequence, log off, eight macros on buttons
//   ApplySettings/Logged   the same with the log on (entries to a sink that drops them)
//   TransfersOnly          its three feature transfers alone (one read, two writes): the floor
//                          the simulated mouse sets
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "config/options.h"
#include "device/apply.h"
#include "device/device_blocks.h"
#include "device/usb_driver.h"
#include "lowerdev_sim.h"
#include "model/macro.h"
#include "model/profile.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/pointer_settings.h"
#include "platform/utf.h"
#include "platform/window_message.h"

namespace velmar {
namespace {

// One simulated mouse in a private folder, found by the driver, and a profile whose first
// eight buttons of key mode 1 each carry a macro of 30 events.
class Rig {
  public:
    Rig() {
        char pattern[] = "/tmp/velmar-apply-bench-XXXXXX";
        dir_ = mkdtemp(pattern) ? pattern : "";
        setenv("VELMAR_SIM_DIR", dir_.c_str(), 1);
        const std::string lib = platform::ToUtf8(platform::ExeFolder()) + "libLowerdevSim.so";
        setenv("VELMAR_DEVICE_LIB", lib.c_str(), 1);
        SimReset();
        previousClock_ = platform::SetClock(&clock_);
        platform::SetPointerSettings(&pointer_);
        ok_ = LoadOptions();  // the shipped cfg.ini beside the program: sensor 0x3360
        AppOptions.Pop = 0;
        LogInit(0);
        BuildDefaultKeyTable();
        ok_ = ok_ && driver_.LoadDeviceLibrary(0) && driver_.FindDev() && NewProfile(&profile_);
        for (uint32_t i = 0; i < 8; ++i) {
            MacroRecord m{};
            m.Magic = kMacroMagic;
            m.Id = 0x100 + i;
            m.LoopCount = 1;
            for (int e = 0; e < 30; ++e)
                m.Events[e].Set(e % 2 == 0, uint16_t(3 + e), uint8_t(0x04 + e % 26));
            AddMacroCopy(&m);
            profile_.Key[0][i].dwFunID = 0x05000000;
            profile_.Key[0][i].dwMacroID = m.Id;
        }
    }
    ~Rig() {
        platform::SetPointerSettings(nullptr);
        platform::SetClock(previousClock_);
        ResetMacroList();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    bool ok() const { return ok_; }

    platform::FakeClock clock_;
    platform::RecordingPointerSettings pointer_;
    CUSBDriver driver_;
    ProfileData profile_{};

  private:
    std::string dir_;
    platform::Clock* previousClock_ = nullptr;
    bool ok_ = false;
};

void ApplyLoop(benchmark::State& state, bool logged) {
    Rig rig;
    if (!rig.ok()) {
        state.SkipWithError("the simulated mouse could not be set up");
        return;
    }
    LogSink previous;
    if (logged) {
        LogInit(1);
        previous =
            SetLogDebugSink([](const std::string& entry) { benchmark::DoNotOptimize(entry); });
    }
    // A progress window that drops the messages, as the progress dialog takes them.
    const platform::WindowHandle window =
        platform::RegisterWindow([](uint32_t, platform::WPARAM, platform::LPARAM) {});
    const uint64_t sleptBefore = rig.clock_.SleptTotal();
    for (auto _ : state) {
        rig.pointer_.writes.clear();
        if (!ApplySettings(&rig.profile_, window, &rig.driver_)) {
            state.SkipWithError("apply failed");
            break;
        }
    }
    platform::UnregisterWindow(window);
    if (logged) {
        SetLogDebugSink(previous);
        LogInit(0);
    }
    // What the waits would have cost on a real clock, per apply.
    state.counters["prescribed_wait_ms"] = benchmark::Counter(
        double(rig.clock_.SleptTotal() - sleptBefore), benchmark::Counter::kAvgIterations);
}

void BM_ApplySettings(benchmark::State& state) {
    ApplyLoop(state, false);
}
BENCHMARK(BM_ApplySettings)->Unit(benchmark::kMicrosecond);

void BM_ApplySettingsLogged(benchmark::State& state) {
    ApplyLoop(state, true);
}
BENCHMARK(BM_ApplySettingsLogged)->Name("BM_ApplySettings/Logged")->Unit(benchmark::kMicrosecond);

void BM_TransfersOnly(benchmark::State& state) {
    Rig rig;
    if (!rig.ok()) {
        state.SkipWithError("the simulated mouse could not be set up");
        return;
    }
    uint8_t general[kGeneralBlockSize] = {};
    uint8_t key[kKeyBlockSize] = {};
    for (auto _ : state) {
        bool ok = rig.driver_.GetCommand(general, kGeneralBlockSize, rig.driver_.m_hGeneral) &&
                  rig.driver_.SendCommand(kGeneralReportId, general, kGeneralBlockSize,
                                          rig.driver_.m_hGeneral) &&
                  rig.driver_.SendCommand(kKeyReportId, key, kKeyBlockSize, rig.driver_.m_hDevice);
        if (!ok) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
}
BENCHMARK(BM_TransfersOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmar

BENCHMARK_MAIN();
