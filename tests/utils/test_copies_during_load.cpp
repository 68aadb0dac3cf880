// A large image copied while the system's loader maps a library (as the
// tensor library loads right after the first paint, and a slider step or a
// piece's display buffer copies an image meanwhile). No thread can be made
// in the process then, so a copy that made threads for its bands would wait
// for the load; its bands run on the threads the shell made beforehand.
#include <gtest/gtest.h>

#include <QThreadPool>
#include <cstdint>
#include <thread>

#include "lib/pool_threads.h"
#include "tests/support/held_load.h"
#include "tests/support/test_application.h"
#include "utils/image_array.h"

namespace {

TEST(CopiesDuringLoad, ALargeCopyEndsWhileTheLoaderIsHeldAndIsExact) {
    // As the shell does before the load: the shared pool's threads made and kept.
    tarnel::make_pool_threads_now(*QThreadPool::globalInstance());
    // 67 MB, four bands whose edges fall inside rows.
    tarnel::ImageArray image(4099, 2731, 3, tarnel::DType::uint16);
    std::uint16_t* samples = image.data<std::uint16_t>();
    for (std::size_t i = 0; i < image.size(); ++i) samples[i] = static_cast<std::uint16_t>(i * 2654435761u >> 7);

    tarnel::testing::HeldLoadGuard guard;
    std::thread loading([] { tarnel::testing::load_held_library(); });
    ASSERT_TRUE(tarnel::testing::held_load_reached(tarnel::testing::kWaitLimitMs));
    const tarnel::ImageArray copy = image;
    const bool waited = guard.fired();
    guard.stand_down();
    tarnel::testing::release_held_load();
    loading.join();

    EXPECT_FALSE(waited) << "the copy waited for the loader";
    EXPECT_EQ(copy, image);
    EXPECT_NE(copy.bytes(), image.bytes());
}

}  // namespace
