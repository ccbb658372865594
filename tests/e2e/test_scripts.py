"""tools/start and tools/demo as a user meets them: they say that they build,
stay quiet while the build works and show the compiler's output when it fails.

The scripts run from a scratch copy of tools/ beside a small CMake project
that stands in for the repository, so that a build can be broken on purpose.
"""

import os
import shutil
import subprocess

import harness

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROJECT = """cmake_minimum_required(VERSION 3.25)
project(scratch LANGUAGES CXX)
add_executable(riravuvavu main.cc)
add_executable(riravuvavu-plot main.cc)
add_executable(riravuvavu-view main.cc)
add_executable(riravuvavu-fake-benchmark main.cc)
"""
WORKING = '#include <cstdio>\nint main(int, char** argv) { std::printf("ran %s\\n", argv[1]); }\n'
BROKEN = "int main() { return no_such_name; }\n"


class ScriptTest(harness.ScratchTest):
    def setUp(self):
        super().setUp()
        if harness.LAUNCHER or harness.BINARY.endswith(".exe"):
            self.skipTest("the scripts run on Linux and macOS")
        self.repository = self.path("repository")
        os.makedirs(os.path.join(self.repository, "tools"))
        for script in ("start", "demo", "build-release", "install-deps"):
            shutil.copy2(os.path.join(ROOT, "tools", script), self.repository + "/tools")
        shutil.copy2(os.path.join(ROOT, "CMakePresets.json"), self.repository)
        with open(os.path.join(self.repository, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT)
        os.mkdir(self.path("bench"))

    def run_script(self, script, source, *arguments):
        with open(os.path.join(self.repository, "main.cc"), "w") as f:
            f.write(source)
        return subprocess.run(
            [os.path.join(self.repository, "tools", script), *arguments],
            cwd=self.path("bench"),
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=300,
        )

    def test_a_working_build_says_only_that_it_builds(self):
        result = self.run_script("start", WORKING, "7")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "ran 7\n")
        build = os.path.join(self.repository, "build", "release")
        self.assertEqual(
            result.stderr,
            f"building riravuvavu riravuvavu-plot riravuvavu-view in {build} ...\n"
            f"riravuvavu-view and riravuvavu-plot are in {build}; in another shell here: "
            f'PATH="{build}:$PATH" riravuvavu-view\n')

    def test_a_broken_build_shows_the_compilers_output(self):
        for script in ("start", "demo"):
            with self.subTest(script=script):
                result = self.run_script(script, BROKEN)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertIn("building riravuvavu", result.stderr)
                self.assertIn("no_such_name", result.stderr)
                self.assertIn("error", result.stderr)
                failed = "the build failed; the compiler's output is above\n"
                self.assertTrue(result.stderr.endswith(failed), result.stderr)
                self.assertFalse(os.path.exists(self.path("bench/results.dat")))


if __name__ == "__main__":
    harness.main()
