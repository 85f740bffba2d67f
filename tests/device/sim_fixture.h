#pragma once
// A simulated mouse of its own for each test: a fresh state folder, the simulator as the device
// library, a fake clock so that retries take no time, and recorders for log and message boxes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "config/options.h"
#include "lowerdev_sim.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "support/test_support.h"

namespace velmar::test {

class SimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("VELMAR_SIM_DIR", sim_.path().c_str(), 1);
        setenv("VELMAR_DEVICE_LIB", (BinDir() / "libLowerdevSim.so").c_str(), 1);
        LogInit(1);
        AppOptions.Sensor = 0x3360;
    }
    void TearDown() override {
        unsetenv("VELMAR_SIM_DIR");
        unsetenv("VELMAR_DEVICE_LIB");
    }

    static SimMouseState Mouse() {
        SimMouseState st{};
        EXPECT_EQ(SimGetState(&st), 1);
        return st;
    }

    CoreStateGuard core_;
    TempDir sim_;
    MessageBoxRecorder boxes_;
    LogRecorder log_;
};

// With a fake clock: the transfers' retry waits are recorded instead of slept.
class SimFakeClockTest : public SimTest {
  protected:
    platform::FakeClock clock_;
    platform::ScopedClock scoped_{clock_};
};

}  // namespace velmar::test
