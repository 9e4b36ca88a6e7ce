// The scene's options read without the program: what the page's entry does with a list of
// arguments, getting the line of a wrong one back instead of the end of the process.
#include "scenario/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SceneOptions, ParsedIntoTheGivenSceneOrRefusedWithItsLine) {
  Scene scene = builtInScene();
  ASSERT_EQ(parseScene({"--ci", "1,2,3", "--scale=2"}, scene), "");
  EXPECT_EQ(sceneCommandLine(scene), "schnitt --line -3.99999999,-2,0,1 --circle 1,2,3 --scale 2");

  const std::string before = sceneCommandLine(scene);
  EXPECT_EQ(parseScene({"--line=0,0,1,0", "--circle", "0,0,0"}, scene),
            "--circle '0,0,0': the radius R must be greater than 0");
  EXPECT_EQ(parseScene({"--scale=1e-9"}, scene),
            "--scale '1e-9': the world window would reach 2.704703e+10 units from the origin; "
            "its tick marks are drawn for at most 1000000");
  // Only the scene's options: the program's others are unknown here.
  EXPECT_EQ(parseScene({"--json"}, scene), "unknown argument '--json'");
  EXPECT_EQ(sceneCommandLine(scene), before) << "a refused list changes nothing";
}

}  // namespace
