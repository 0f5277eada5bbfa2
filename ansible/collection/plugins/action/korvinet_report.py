"""The fleet report's files, written on the controller: the page (the
playbook's templates/report.html.j2) and the CSV, from every host's row
(plugins/filter/report.py). An action of the controller alone, no module
sent anywhere: the report costs next to nothing beyond the look itself."""
import os
import tempfile

from ansible.errors import AnsibleActionFail
from ansible.module_utils.common.arg_spec import ArgumentSpecValidator
from ansible.plugins.action import ActionBase
from ansible_collections.korvinet.fleet.plugins.filter.report import fleet_rows, report_csv

ARGUMENTS = {
    "hosts": {"type": "list", "elements": "str", "required": True},
    "html": {"type": "path", "required": True},
    "csv": {"type": "path", "required": True},
    "template": {"type": "str", "default": "report.html.j2"},
}


def _write(path, text):
    """Writes `text` to `path` atomically (a temporary beside it, renamed),
    mode 0644; whether it differs from what was there."""
    try:
        with open(path, encoding="utf-8") as old:
            if old.read() == text:
                return False
    except OSError:
        pass
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(prefix=".korvinet-report.", dir=folder)
    try:
        with os.fdopen(handle, "w", encoding="utf-8") as out:
            out.write(text)
            out.flush()
            os.fsync(out.fileno())
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise
    return True


class ActionModule(ActionBase):
    TRANSFERS_FILES = False

    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        checked = ArgumentSpecValidator(ARGUMENTS).validate(self._task.args)
        if checked.error_messages:
            raise AnsibleActionFail("; ".join(checked.error_messages))
        args = checked.validated_parameters
        rows = fleet_rows(task_vars["hostvars"], args["hosts"])
        source = self._find_needle("templates", args["template"])
        with open(source, encoding="utf-8") as f:
            template = f.read()
        variables = dict(task_vars, report_rows=rows)
        searchpath = [os.path.dirname(source)]
        with self._templar.set_temporary_context(available_variables=variables, searchpath=searchpath):
            page = self._templar.do_template(template, preserve_trailing_newlines=True, escape_backslashes=False)
        try:
            changed = [_write(args["html"], page), _write(args["csv"], report_csv(rows))]
        except OSError as error:
            raise AnsibleActionFail(f"the report could not be written: {error}")
        result.update(changed=any(changed), hosts=len(rows), html=args["html"], csv=args["csv"])
        return result
