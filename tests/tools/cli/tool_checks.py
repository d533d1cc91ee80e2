"""What the command tests of the tool share: their failures gathered, and the tool run with its exit checked."""
import os
import subprocess


class ToolChecks:
    def __init__(self, tool, work):
        self.tool, self.work = tool, work
        self.failures = []

    def check(self, condition, message):
        if not condition:
            self.failures.append(message)
        return condition

    def run(self, args, want=0):
        result = subprocess.run([self.tool] + args, capture_output=True, text=True)
        self.check(result.returncode == want,
                   f"tarnek {' '.join(args)}: exit {result.returncode}, want {want}\n"
                   f"{result.stdout[-2000:]}{result.stderr[-2000:]}")
        return result

    def path(self, name):
        return os.path.join(self.work, name)
