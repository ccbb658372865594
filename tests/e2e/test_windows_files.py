"""The Windows build's files under Wine, shared with other Windows programs: a
benchmark that renames a new results.dat over the old one while a sample reads
it."""

import os
import subprocess

import harness

FINAL = " OK ("  # the loader's final text, once per sample


def helper(name):
    """A test program built beside the monitor."""
    return os.path.join(os.path.dirname(harness.BINARY), name)


class WindowsFilesTest(harness.ScratchTest):
    def setUp(self):
        super().setUp()
        if not harness.EMULATOR:
            self.skipTest("runs the Windows build under Wine")

    def test_results_file_renamed_over_during_samples(self):
        self.write_file("results.dat", b"#job=1;n=1;\r\n1.0 (1.0 Mpts) job 1\r\n" * 200000)
        monitor = self.start("0")
        monitor.wait_for_sample(1, timeout=120)
        samples_before = monitor.stdout().count(FINAL)
        replacer = subprocess.run(
            [*harness.EMULATOR, helper("results_replacer.exe"), "200"],
            cwd=self.folder,
            capture_output=True,
            text=True,
            timeout=300,
        )
        self.assertEqual(replacer.returncode, 0, replacer.stdout + replacer.stderr)
        # Samples ran all through the renames.
        self.assertGreater(monitor.stdout().count(FINAL) - samples_before, 3)
        self.assertEqual(monitor.stderr(), "")


if __name__ == "__main__":
    harness.main()
