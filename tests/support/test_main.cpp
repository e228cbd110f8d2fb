#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define ORN_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORN_LEAK_CHECKER 1
#endif
#endif
#ifdef ORN_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv)
{
    // Offscreen drivers unless the caller chose others: rendering and sound tests need no display or device.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
#ifdef ORN_LEAK_CHECKER
    // The leak check runs now, while every thread the drivers started is still whole: at exit those threads
    // are being torn down with the libraries, and the checker's tracer can crash on one that is going away.
    // The check at exit is skipped once this one ran.
    __lsan_do_leak_check();
#endif
    return result;
}
