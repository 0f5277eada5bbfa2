"""The controller's side of korvinet_apply: installs the korvinet package
first when asked (a .deb from the controller, or from the host's
repositories), then runs the module on the host. Both in one task, so that a
fleet pays Ansible's cost per host once."""
import os

from ansible.errors import AnsibleActionFail
from ansible.module_utils.common.arg_spec import ArgumentSpecValidator
from ansible.plugins.action import ActionBase

# What is done here; everything else goes to the module as it is.
INSTALL_SPEC = {
    "install": {"type": "bool", "default": False},
    "deb": {"type": "str", "default": ""},
}


class ActionModule(ActionBase):
    TRANSFERS_FILES = False  # a temporary folder only when a .deb is sent

    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        args = dict(self._task.args)
        validated = ArgumentSpecValidator(INSTALL_SPEC).validate(
            {key: args.pop(key) for key in INSTALL_SPEC if key in args})
        if validated.error_messages:
            raise AnsibleActionFail("; ".join(validated.error_messages))
        install = validated.validated_parameters

        try:
            installed = self._install(install["deb"], task_vars) if install["install"] else None
            if installed is not None and installed.get("failed"):
                result.update(installed)
                result["msg"] = "korvinet could not be installed: " + installed.get("msg", "")
                return result
            result.update(self._execute_module(module_name="korvinet.fleet.korvinet_apply", module_args=args,
                                               task_vars=task_vars))
        finally:
            self._remove_tmp_path(self._connection._shell.tmpdir)
        result["installed"] = bool(installed and installed.get("changed"))
        result["changed"] = bool(result.get("changed")) or result["installed"]
        return result

    def _install(self, deb, task_vars):
        """The apt module's result for installing korvinet on the host."""
        if not deb:
            return self._execute_module(module_name="ansible.builtin.apt",
                                        module_args={"name": "korvinet", "state": "present"}, task_vars=task_vars)
        source = self._find_needle("files", deb)
        self._make_tmp_path()
        remote = self._connection._shell.join_path(self._connection._shell.tmpdir, os.path.basename(source))
        self._transfer_file(source, remote)
        self._fixup_perms2((self._connection._shell.tmpdir, remote), execute=False)
        return self._execute_module(module_name="ansible.builtin.apt", module_args={"deb": remote},
                                    task_vars=task_vars)
