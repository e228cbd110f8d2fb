#include <gtest/gtest.h>

#include <cstdlib>

// The leak checker's entry, present only when the sanitizer runtime is linked in.
extern "C" __attribute__((weak)) void __lsan_do_leak_check();

int main(int argc, char** argv)
{
    // Offscreen drivers unless the caller chose others: rendering and sound tests need no display or device.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The leak check runs now, while every thread the drivers started is still whole: at exit those threads
    // are being torn down with the libraries, and the checker's tracer can crash on one that is going away.
    // The check at exit is skipped once this one ran.
    if (__lsan_do_leak_check)
        __lsan_do_leak_check();
    return result;
}
