// Images linked in by vox_linked_image: the bytes of the file in place, the
// 64-bit length, and an empty image with length 0.
#include "linked_images/vox_test_empty_image.h"
#include "linked_images/vox_test_pattern_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

namespace {

TEST(LinkedImage, HoldsTheFileBytesAndTheirLength) {
  static_assert(std::is_same<std::remove_cv_t<decltype(vox_test_pattern_image_size)>, uint64_t>::value,
                "the length is a 64-bit unsigned constant");
  ASSERT_EQ(vox_test_pattern_image_size, 100003u);
  for (uint64_t i = 0; i < vox_test_pattern_image_size; ++i) {
    ASSERT_EQ(vox_test_pattern_image[i], static_cast<unsigned char>((i % 256) * 7 + 3)) << "byte " << i;
  }
}

TEST(LinkedImage, EmptyFileGivesLengthZero) {
  EXPECT_EQ(vox_test_empty_image_size, 0u);
  EXPECT_NE(static_cast<const void*>(vox_test_empty_image), nullptr);
}

TEST(LinkedImage, ImagesAreAligned) {
  EXPECT_EQ(reinterpret_cast<uintptr_t>(vox_test_pattern_image) % 16, 0u);
}

}  // namespace
