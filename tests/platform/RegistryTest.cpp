/*
 * Checks that a lookup by company, product and value name is answered from an ini-style store file
 * and from values set in memory. ReadRegistryString asks the 64-bit view first and the default
 * view second, and its bool tells whether a value was found. The store is reached through static
 * calls and is shared by the tests, so the fixture clears it before and after each one and
 * detaches the file.
 */
#include <gtest/gtest.h>

#include "engine/platform/windows/Registry.h"
#include "tests/support/QenTest.h"

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { qenRegistry::ClearValues(); }
  void TearDown() override {
    qenRegistry::ClearValues();
    qenRegistry::SetStoreFile(nullptr);
  }
  qenTest::TempDir m_dir;
};

TEST_F(RegistryTest, The64BitViewComesFirstThenTheDefaultView) {
  qenRegistry::SetStoreFile(m_dir
                                .Write("registry.ini",
                                       "; local machine\n"
                                       "[64\\Software\\LunarG\\VulkanSDK]\n"
                                       "VK_SDK_PATHs=/opt/vulkan/1.3;/opt/vulkan/1.2\r\n"
                                       "Empty=\n"
                                       "[Software\\LunarG\\VulkanSDK]\n"
                                       "VK_SDK_PATHs=/usr\n"
                                       "Empty=/from/default\n"
                                       "OnlyDefault = a=b \n"
                                       "[Software\\Other\\Product]\n"
                                       "Value=other\n")
                                .c_str());
  struct row_t {
    const char* company;
    const char* product;
    const char* name;
    bool found;
    const char* value;
  };
  // In the file, "OnlyDefault = a=b " splits at the first equals sign: the name loses its blank,
  // but the value keeps both of its own. The path list line ends in a carriage return, which must
  // not reach the value.
  const row_t rows[] = {
      {"LunarG", "VulkanSDK", "VK_SDK_PATHs", true, "/opt/vulkan/1.3;/opt/vulkan/1.2"},
      {"lunarg", "vulkansdk", "vk_sdk_paths", true, "/opt/vulkan/1.3;/opt/vulkan/1.2"},  // names ignore case
      {"LunarG", "VulkanSDK", "Empty", true, "/from/default"},  // an empty value counts as none
      {"LunarG", "VulkanSDK", "OnlyDefault", true, " a=b "},
      {"LunarG", "VulkanSDK", "Value", false, ""},
      {"LunarG", "Missing", "VK_SDK_PATHs", false, ""},
      {"Other", "Product", "Value", true, "other"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    // The marker shows that a failed lookup leaves the caller's string as it was.
    qenStr out("untouched");
    EXPECT_EQ(ReadRegistryString(row.company, row.product, row.name, out), row.found);
    EXPECT_STREQ(out.c_str(), row.found ? row.value : "untouched");
  }
}

TEST_F(RegistryTest, ValuesInMemoryComeBeforeTheFileAndAMissingFileHasNone) {
  qenRegistry::SetStoreFile((m_dir.Str() + "/missing.ini").c_str());
  qenStr out;
  EXPECT_FALSE(ReadRegistryString("LunarG", "VulkanSDK", "VK_SDK_PATHs", out));
  // The key is stored with forward slashes and must still match the lookup.
  qenRegistry::SetValue(qenRegistryView::VIEW_DEFAULT, "Software/LunarG/VulkanSDK", "VK_SDK_PATHs", "/sdk");
  EXPECT_TRUE(ReadRegistryString("LunarG", "VulkanSDK", "VK_SDK_PATHs", out));
  EXPECT_STREQ(out.c_str(), "/sdk");
  qenRegistry::SetValue(qenRegistryView::VIEW_64, "Software\\LunarG\\VulkanSDK", "VK_SDK_PATHs", "/sdk64");
  EXPECT_TRUE(ReadRegistryString("LunarG", "VulkanSDK", "VK_SDK_PATHs", out));
  EXPECT_STREQ(out.c_str(), "/sdk64");
}

}  // namespace
