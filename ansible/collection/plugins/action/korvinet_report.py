"""The fleet report's files, written on the controller: the page (the
playbook's templates/report.html.j2) and the CSV, from every host's row
(plugins/filter/report.py). An action of the controller alone, no module
sent anywhere: the report costs next to nothing beyond the look itself.

What a host reported is data, never a template: the page is rendered by a
plain, sandboxed Jinja environment of its own (HTML escaped by default), not
by Ansible's templar, which would template again any text of a host's that
has lost its unsafe mark."""
import datetime
import os
import tempfile

import jinja2
from jinja2.sandbox import ImmutableSandboxedEnvironment

from ansible.errors import AnsibleActionFail
from ansible.module_utils.common.arg_spec import ArgumentSpecValidator
from ansible.plugins.action import ActionBase
from ansible_collections.korvinet.fleet.plugins.filter.report import FilterModule, fleet_rows, report_csv

ARGUMENTS = {
    "hosts": {"type": "list", "elements": "str", "required": True},
    "html": {"type": "path", "required": True},
    "csv": {"type": "path", "required": True},
    "template": {"type": "str", "default": "report.html.j2"},
}


def _now(utc=False):
    return datetime.datetime.now(datetime.timezone.utc) if utc else datetime.datetime.now()


def render_page(source, rows):
    """The page from the template file `source`: its data the rows, its
    filters the collection's own (under their full names, as the template
    calls them), nothing of the play's."""
    environment = ImmutableSandboxedEnvironment(
        loader=jinja2.FileSystemLoader(os.path.dirname(source)), autoescape=True,
        undefined=jinja2.StrictUndefined, keep_trailing_newline=True)
    environment.filters.update({"korvinet.fleet." + name: f for name, f in FilterModule().filters().items()})
    environment.globals["now"] = _now
    return environment.get_template(os.path.basename(source)).render(report_rows=rows)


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
        try:
            page = render_page(source, rows)
        except jinja2.TemplateError as error:
            raise AnsibleActionFail(f"the report's template {source} could not be rendered: {error}")
        try:
            changed = [_write(args["html"], page), _write(args["csv"], report_csv(rows))]
        except OSError as error:
            raise AnsibleActionFail(f"the report could not be written: {error}")
        result.update(changed=any(changed), hosts=len(rows), html=args["html"], csv=args["csv"])
        return result
