// The kernel double in front of a tarnek_driver.so that the executable only dlopen's.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "kernel_double.h"

namespace tarnek::service_test {
namespace {

namespace kd = tarnek::kernel_double;

// Loads the driver at run time, looks up its three entry points by name and drives one full life
// of the service through the kernel double. A second test shows that init fails once the double is
// uninstalled. The helper turns a dlsym result into a typed function pointer, which is null for a
// missing name.
template <typename Fn>
Fn symbol(void *library, const char *name)
{
    return reinterpret_cast<Fn>(dlsym(library, name));
}

TEST(DlopenedService, AnswersThroughTheDouble)
{
    kd::KernelDouble &kernel = kd::KernelDouble::instance();
    kernel.install();
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a call.
    void *library = dlopen(TARNEK_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto init = symbol<int (*)()>(library, "tarnek_daemon_init");
    const auto run = symbol<void (*)()>(library, "tarnek_daemon_run");
    const auto deinit = symbol<int (*)()>(library, "tarnek_daemon_deinit");
    ASSERT_TRUE(init && run && deinit);

    ASSERT_EQ(init(), 0);
    // Init sends the ping before run is called; reading it now leaves the next receive for the
    // reply.
    const auto ping = kernel.receive();
    ASSERT_TRUE(ping.has_value());
    EXPECT_EQ(ping->size(), 32u);
    run();
    ASSERT_TRUE(kernel.send(kd::RequestFrame(7, 0).opaque(1, 2, 3).bytes()));
    const auto reply = kernel.receive();
    ASSERT_TRUE(reply.has_value());
    const kd::Reply r(*reply);
    EXPECT_EQ(r.status(), protocol::IPP_STATUS_UNKNOWN_PROCESS);
    EXPECT_EQ(r.opaque_2(), 3u);
    // Deinit has to come before dlclose, or the service thread could still be running code that
    // gets unmapped.
    EXPECT_EQ(deinit(), 0);
    EXPECT_FALSE(kernel.library_socket_open());
    kernel.uninstall();
    dlclose(library);
}

TEST(DlopenedService, InitFailsWithoutTheDouble)
{
    // Protocol 38 exists only on the device; here only the double provides it.
    void *library = dlopen(TARNEK_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto init = symbol<int (*)()>(library, "tarnek_daemon_init");
    const auto deinit = symbol<int (*)()>(library, "tarnek_daemon_deinit");
    EXPECT_EQ(init(), -1);
    EXPECT_EQ(deinit(), 0);
    dlclose(library);
}

}  // namespace
}  // namespace tarnek::service_test
