// The update program carries the base library's allocator with a pool set of its own.
#include "OrnBase/OrnPool.h"
#include "OrnBase/OrnPoolClasses.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(UpdatePools, TheProgramsOwnSetServesItsCode)
{
    // Index 0 is the only pool set: index 1 yields null, and its classes match kOrnBasePoolClasses
    // block size for block size.
    CPoolSet* set = OrnGetPoolSet(0);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(std::string(set->GetName()), "VQPak110");
    EXPECT_EQ(OrnGetPoolSet(1), nullptr);
    ASSERT_EQ(set->GetClassCount(), std::size(kOrnBasePoolClasses));
    for (size_t i = 0; i < set->GetClassCount(); ++i)
        EXPECT_EQ(set->GetClass(i)->GetBlockSize(), kOrnBasePoolClasses[i].dwBlockSize);
    // The address of OrnPoolAlloc's own code maps back to this set.
    EXPECT_EQ(OrnPoolSetFor(reinterpret_cast<const void*>(&OrnPoolAlloc)), set);

    if (!OrnPoolReplacesNew())
        GTEST_SKIP() << "the sanitizer keeps operator new";
    // With operator new routed through the pools, 600 bytes land in the 2048-byte class, while no
    // set owns 20000 bytes.
    auto small = std::make_unique<char[]>(600);
    auto large = std::make_unique<char[]>(20000);
    ASSERT_NE(set->FindOwner(small.get()), nullptr);
    EXPECT_EQ(set->FindOwner(small.get())->GetBlockSize(), 2048u);
    EXPECT_EQ(OrnFindPoolSet(large.get()), nullptr);
}

} // namespace
