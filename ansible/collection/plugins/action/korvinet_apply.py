"""The controller's side of korvinet_apply: installs the korvinet-apply
package (korvinet-apply without the window, nothing of the desktop) first
when asked (a .deb from the controller, Korvinet's own signed
repository, or the host's repositories), then runs the module on the host.
All in one task, so that a fleet pays Ansible's cost per host once. With
async, the install is done first and the module runs as the async job."""
import os
import re

from ansible.errors import AnsibleActionFail
from ansible.module_utils.common.arg_spec import ArgumentSpecValidator
from ansible.plugins.action import ActionBase

# What is done here; everything else goes to the module as it is. Install
# unset: exactly when deb or repository says where from.
INSTALL_SPEC = {
    "install": {"type": "bool"},
    "deb": {"type": "str", "default": ""},
    "repository": {"type": "str", "default": ""},
    "repository_key": {"type": "str", "default": "", "no_log": False},
}
# What a host needs of Korvinet: the command, not the window.
PACKAGE = "korvinet-apply"
# Korvinet's repository as tools/publish makes it, and where a host keeps it.
KEYRINGS = "/etc/apt/keyrings/"
SOURCE = "/etc/apt/sources.list.d/korvinet.sources"
ENTRY = "Types: deb\nURIs: {uri}\nSuites: korvinet\nComponents: main\nSigned-By: {keyring}\n"
# The address goes into a deb822 file, and APT decodes its percent-escapes
# before its download method reads it: a host (a name or an IPv4 address), an
# optional port, plain path segments (RFC 3986's unreserved characters), an
# optional last slash, and nothing else: no escape, no credentials, no space
# or line break that could add a field or an entry. Matched whole, to the end
# (fullmatch: no trailing line break slips through).
URI = re.compile(r"https?://[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?(?::[1-9][0-9]{0,4})?"
                 r"(?:/[A-Za-z0-9._~+-]+)*/?", re.ASCII)
# The refresh of Korvinet's entry alone: the host's other repositories may
# be unreachable before the activation, and their lists stay as they are.
REFRESH = ["apt-get", "update", "--error-on=any", "-o", "Dir::Etc::SourceList=" + SOURCE,
           "-o", "Dir::Etc::SourceParts=-", "-o", "APT::Get::List-Cleanup=0"]


def missing(args, prefix):
    """Why the activation asked for cannot go on, in the words of its caller
    (the role's variables, or the module's options); None when it can."""
    if args.get("state", "activated") != "activated":
        return None
    if not args.get("subtree"):
        return (f"{prefix}subtree is not set: stable or frozen, where the host is to go. It has no default, so "
                "that no host moves where it was not sent")
    if args["subtree"] == "frozen" and not args.get("branch"):
        return f"{prefix}branch is not set: frozen needs the branch to pin the host to (1.8.1 ... 1.8.7)"
    return None


class ActionModule(ActionBase):
    TRANSFERS_FILES = False  # a temporary folder only when files are sent

    def run(self, tmp=None, task_vars=None):
        # Set here: ActionBase sets both to False for every instance.
        self._supports_async = True
        self._supports_check_mode = True
        result = super().run(tmp, task_vars)
        args = dict(self._task.args)
        validated = ArgumentSpecValidator(INSTALL_SPEC).validate(
            {key: args.pop(key) for key in INSTALL_SPEC if key in args})
        if validated.error_messages:
            raise AnsibleActionFail("; ".join(validated.error_messages))
        install = validated.validated_parameters
        if install["install"] is None:
            install["install"] = bool(install["deb"] or install["repository"])
        # Before anything is done on the host: the role's variables by their
        # names, the module's options by theirs.
        reason = missing(args, "korvinet_" if getattr(self._task, "_role", None) else "")
        if reason:
            raise AnsibleActionFail(reason)
        if install["install"]:
            if install["deb"] and install["repository"]:
                raise AnsibleActionFail("deb and repository are two ways to install korvinet-apply: give one")
            if install["repository"] and not URI.fullmatch(install["repository"]):
                raise AnsibleActionFail(f"repository is not an http:// or https:// address: {install['repository']!r}")
            if install["repository"] and not install["repository_key"]:
                raise AnsibleActionFail("repository needs repository_key, the key its packages are signed with")

        installed = changed = False
        wrap_async = bool(self._task.async_val) and not self._connection.has_native_async
        try:
            if install["install"]:
                failed, installed, changed = self._install(install, task_vars)
                if failed is not None:
                    result.update(failed)
                    result["msg"] = "korvinet-apply could not be installed: " + failed.get("msg", "")
                    return result
            result.update(self._execute_module(module_name="korvinet.fleet.korvinet_apply", module_args=args,
                                               task_vars=task_vars, wrap_async=wrap_async))
        finally:
            # The async job runs from the temporary folder: it removes it itself.
            if not wrap_async:
                self._remove_tmp_path(self._connection._shell.tmpdir)
        result["installed"] = installed
        result["changed"] = bool(result.get("changed")) or changed
        return result

    def _install(self, install, task_vars):
        """(the failed step's result or None, whether korvinet was installed
        or upgraded, whether anything on the host changed)"""
        if install["deb"]:
            steps = [("ansible.builtin.apt", {"deb": self._send(self._find_needle("files", install["deb"]))})]
        elif install["repository"]:
            steps = self._repository_steps(install["repository"], install["repository_key"])
        else:
            steps = [("ansible.builtin.apt", {"name": PACKAGE, "state": "present"})]
        changed = False
        for module, module_args in steps:
            step = self._execute_module(module_name=module, module_args=module_args, task_vars=task_vars)
            if step.get("failed"):
                if module == "ansible.builtin.command":  # apt-get's own words say why
                    step["msg"] = (step.get("stderr") or step.get("msg", "")).strip()
                return step, False, changed
            changed = changed or (bool(step.get("changed")) and module != "ansible.builtin.command")
        return None, bool(step.get("changed")), changed

    def _repository_steps(self, uri, key):
        """Korvinet's repository and its key on the host, its index refreshed,
        and the newest korvinet-apply from it."""
        key = self._find_needle("files", key)
        with open(key, "rb") as f:
            armored = f.read(64).lstrip().startswith(b"-----BEGIN PGP")
        keyring = "korvinet-archive-keyring" + (".asc" if armored else ".gpg")
        entry = ENTRY.format(uri=uri, keyring=KEYRINGS + keyring)
        owned = {"mode": "0644", "owner": "root", "group": "root"}
        return [
            # A destination ending in "/" makes the folder when it is missing.
            ("ansible.builtin.copy", dict(owned, src=self._send(key), dest=KEYRINGS, _original_basename=keyring)),
            ("ansible.builtin.copy", dict(owned, src=self._send_text(entry), dest=SOURCE)),
            ("ansible.builtin.command", {"argv": REFRESH}),
            ("ansible.builtin.apt", {"name": PACKAGE, "state": "latest"}),
        ]

    def _temporary(self, name):
        if self._connection._shell.tmpdir is None:
            self._make_tmp_path()
        return self._connection._shell.join_path(self._connection._shell.tmpdir, name)

    def _send(self, source):
        """A controller's file in the task's temporary folder on the host."""
        remote = self._temporary(os.path.basename(source))
        self._transfer_file(source, remote)
        self._fixup_perms2((self._connection._shell.tmpdir, remote), execute=False)
        return remote

    def _send_text(self, text):
        remote = self._temporary("korvinet.sources")
        self._transfer_data(remote, text)
        self._fixup_perms2((self._connection._shell.tmpdir, remote), execute=False)
        return remote
