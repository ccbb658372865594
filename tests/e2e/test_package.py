"""The install rules and the package of the build that made the monitor binary:
cmake --install into a scratch prefix, and CPack's .deb (Linux) or .zip
(Windows), each checked for what it must hold. The .deb must pass lintian
without an error or a warning, and the systemd units (one for the system's
manager, one for a user's) must pass systemd-analyze verify where that can run
and be rated at most MOST_EXPOSURE by its offline security analysis.
"""

import filecmp
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import zipfile

import harness

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
UNIT = "riravuvavu@.service"
MANAGERS = ["system", "user"]
# The highest exposure that systemd-analyze security may rate a unit: 0.0 is
# a unit that can do nothing, 10.0 one that can do anything root can.
MOST_EXPOSURE = 1.5
# Words that have no place in a text for Windows users.
LINUX_WORDS = ["sudo", "apt ", "/usr", "tools/", "cmake", "systemctl", "$ ", "~/", "man "]
# The Prometheus configuration, rules, alerts, Grafana dashboard and their tests
# that ship beside the programs.
PROMETHEUS_FILES = ["prometheus.yml", "riravuvavu.rules.yml", "riravuvavu.alerts.yml",
                    "dashboards/riravuvavu.json", "tests/riravuvavu.test.yml",
                    "tests/dashboard.test.yml"]


def licence_text():
    with open(os.path.join(ROOT, "LICENSE"), encoding="utf-8") as f:
        return f.read()


class PackageTest(harness.ScratchTest):
    def setUp(self):
        super().setUp()
        self.build = os.path.dirname(harness.BINARY)
        if not os.path.exists(os.path.join(self.build, "CPackConfig.cmake")):
            self.fail(f"{self.build} is not a CMake build folder with packaging")
        self.windows = harness.BINARY.endswith(".exe")
        suffix = ".exe" if self.windows else ""
        tools = ["riravuvavu", "riravuvavu-plot", "riravuvavu-view"]
        self.programs = [tool + suffix for tool in tools]
        self.pages = [] if self.windows else [tool + ".1.gz" for tool in tools]

    def run_tool(self, *command, **options):
        return subprocess.run(
            command, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300,
            **options
        )

    def analyze(self, manager, *arguments):
        """Runs systemd-analyze for the system's manager or a user's."""
        analyze = shutil.which("systemd-analyze")
        if analyze is None:
            self.skipTest("systemd-analyze is not installed (tools/test installs it)")
        command = [analyze] + (["--user"] if manager == "user" else []) + list(arguments)
        # A user's manager needs a runtime folder of its own, which root has not.
        runtime = self.path("runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        return self.run_tool(*command, env=dict(os.environ, XDG_RUNTIME_DIR=runtime))

    def check_units(self, folder):
        """Both units pass verify, where it can run, and rate at most MOST_EXPOSURE."""
        # A unit that is surely right tells whether verify works here at all.
        probe = self.path("probe.service")
        with open(probe, "w") as f:
            f.write(f"[Unit]\nDescription=probe\n[Service]\nExecStart={sys.executable} -V\n")
        for manager in MANAGERS:
            with self.subTest(manager=manager):
                unit = os.path.join(folder, manager, UNIT)
                if self.analyze(manager, "verify", "--man=no", probe).returncode == 0:
                    result = self.analyze(manager, "verify", "--man=no", unit)
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                    self.assertEqual(result.stderr, "")
                rating = self.analyze(manager, "security", "--offline=true", "--no-pager", unit)
                self.assertEqual(rating.returncode, 0, rating.stdout + rating.stderr)
                found = re.search(r"Overall exposure level for \S+: (\d+\.\d)", rating.stdout)
                self.assertIsNotNone(found, rating.stdout + rating.stderr)
                self.assertLessEqual(float(found.group(1)), MOST_EXPOSURE, rating.stdout)

    def test_install_puts_programs_pages_and_unit_in_place(self):
        prefix = self.path("prefix")
        result = self.run_tool(shutil.which("cmake"), "--install", self.build, "--prefix", prefix)
        self.assertEqual(result.returncode, 0, result.stderr)
        for program in self.programs:
            installed = os.path.join(prefix, "bin", program)
            self.assertTrue(filecmp.cmp(installed, os.path.join(self.build, program), False))
        for page in self.pages:
            installed = os.path.join(prefix, "share", "man", "man1", page)
            self.assertTrue(os.path.isfile(installed), installed)
            shown = self.run_tool("man", "-l", installed) if shutil.which("man") else None
            if shown is not None:
                self.assertEqual(shown.returncode, 0, shown.stderr)
                text = shown.stdout.replace("\u2010", "-")
                self.assertIn(page.removesuffix(".1.gz"), text)
                for section in ("EXIT STATUS", "ENVIRONMENT", "FILES", "SIGNALS"):
                    self.assertIn("\n" + section + "\n", text, page)
        usage = subprocess.run(
            harness.LAUNCHER + [os.path.join(prefix, "bin", self.programs[1]), "--help"],
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=60,
        )
        self.assertEqual(usage.returncode, 0, usage.stderr)
        self.assertIn("usage: riravuvavu-plot", usage.stdout)
        if self.windows or sys.platform != "linux":
            return
        units = os.path.join(prefix, "lib", "systemd")
        for manager in MANAGERS:
            with open(os.path.join(units, manager, UNIT)) as f:
                text = f.read()
            self.assertIn(f"\nExecStart={prefix}/bin/riravuvavu ", text)
            self.assertIn("\nWorkingDirectory=%f\nEnvironment=", text)
            self.assertIn("\nReadWritePaths=%f\n", text)
        self.check_units(units)

    def test_package_holds_programs_pages_licence_and_unit(self):
        output = self.path("packages")
        config = os.path.join(self.build, "CPackConfig.cmake")
        result = self.run_tool(shutil.which("cpack"), "--config", config, "-B", output)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        if self.windows:
            self.check_zip(output)
        else:
            self.check_deb(output)

    def check_zip(self, output):
        (archive,) = glob.glob(os.path.join(output, "riravuvavu-*.zip"))
        with zipfile.ZipFile(archive) as package:
            files = {name.split("/", 1)[1]: package.read(name)
                     for name in package.namelist() if not name.endswith("/")}
        self.assertEqual(sorted(files), sorted(
            ["bin/" + program for program in self.programs] + ["README.txt", "LICENSE.txt"]
            + ["prometheus/" + name for name in PROMETHEUS_FILES]
        ))
        for name in ("README.txt", "LICENSE.txt"):
            text = files[name]
            self.assertNotIn(b"\r\r", text, name)
            self.assertEqual(text.count(b"\n"), text.count(b"\r\n"), name)
        self.assertEqual(files["LICENSE.txt"].decode(), licence_text().replace("\n", "\r\n"))
        readme = files["README.txt"].decode("ascii")
        for needed in ("results.dat", "riravuvavu.exe", "benchcsv.log", "riravuvavu-plot.exe",
                       "Mpts", "kpts/sec", "No change in file size", "Estimate kpts/sec",
                       "Register-ScheduledTask", "-WorkingDirectory"):
            self.assertIn(needed, readme)
        for word in LINUX_WORDS:
            self.assertNotIn(word, readme)
        self.assertNotIn("@", readme)  # every placeholder filled in

    def check_deb(self, output):
        (archive,) = glob.glob(os.path.join(output, "riravuvavu_*.deb"))
        listing = self.run_tool("dpkg-deb", "--contents", archive).stdout
        names = [line.split()[-1] for line in listing.splitlines()]
        expected = ["./usr/bin/" + program for program in self.programs]
        expected += ["./usr/share/man/man1/" + page for page in self.pages]
        expected += ["./usr/share/doc/riravuvavu/copyright",
                     "./usr/share/doc/riravuvavu/changelog.gz",
                     "./usr/lib/systemd/system/" + UNIT, "./usr/lib/systemd/user/" + UNIT]
        expected += ["./usr/share/riravuvavu/prometheus/" + name for name in PROMETHEUS_FILES]
        for name in expected:
            self.assertIn(name, names)
        # The libraries it needs were found and named.
        depends = self.run_tool("dpkg-deb", "--field", archive, "Depends").stdout
        self.assertIn("libc6", depends)

        tree = self.path("tree")
        self.assertEqual(self.run_tool("dpkg-deb", "--extract", archive, tree).returncode, 0)
        with open(os.path.join(tree, "usr/share/doc/riravuvavu/copyright")) as f:
            copyright = f.read()
        self.assertTrue(copyright.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("\nFiles: *\nCopyright: 2026 the RiravUvavu developers\nLicense: Expat\n",
                      copyright)
        body = licence_text().split("\n\n", 2)[2].rstrip("\n")
        indented = "\n".join(" " + (line or ".") for line in body.split("\n"))
        self.assertTrue(copyright.endswith(indented + "\n"), copyright)
        version = self.run_tool("dpkg-deb", "--field", archive, "Version").stdout.strip()
        with gzip.open(os.path.join(tree, "usr/share/doc/riravuvavu/changelog.gz"), "rt") as f:
            self.assertTrue(f.readline().startswith(f"riravuvavu ({version}) "))
        for manager in MANAGERS:
            with open(os.path.join(tree, "usr/lib/systemd", manager, UNIT)) as f:
                self.assertIn("\nExecStart=/usr/bin/riravuvavu ", f.read())

        lintian = shutil.which("lintian")
        if lintian is None:
            self.skipTest("lintian is not installed (tools/test installs it)")
        checked = self.run_tool(lintian, "--fail-on", "error,warning", archive)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertNotRegex(checked.stdout, re.compile(r"^[EW]: ", re.MULTILINE))


if __name__ == "__main__":
    harness.main()
