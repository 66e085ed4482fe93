#!/usr/bin/env python3
"""Reads a file kestrane-cli check wrote with an independent parser and exits
non-zero, saying why, when it is not what its format promises.

  validate.py html FILE         HTML5, parsed strictly (every parse error fails)
  validate.py json FILE SCHEMA  JSON valid against the committed schema
  validate.py prom FILE         Prometheus text format, the check's metrics only
"""
import json
import sys


def check_html(path):
    import html5lib
    with open(path, "rb") as f:
        data = f.read()
    parser = html5lib.HTMLParser(strict=True)
    try:
        parser.parse(data)
    except Exception as error:  # html5lib raises ParseError on the first error
        sys.exit(f"{path}: not strict HTML5: {error}")
    if b"<script" in data.lower() or b"<link" in data.lower() or b" src=" in data.lower():
        sys.exit(f"{path}: holds a script or an external asset")


def check_json(path, schema_path):
    import jsonschema
    with open(path, encoding="utf-8") as f:
        document = json.load(f)
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft7Validator.check_schema(schema)
    errors = sorted(jsonschema.Draft7Validator(schema).iter_errors(document), key=lambda e: list(e.path))
    if errors:
        sys.exit("\n".join(f"{path}: {'/'.join(map(str, e.path))}: {e.message}" for e in errors))


def check_prom(path):
    from prometheus_client.parser import text_string_to_metric_families
    with open(path, encoding="utf-8") as f:
        text = f.read()
    names = set()
    for family in text_string_to_metric_families(text):
        names.add(family.name)
        for sample in family.samples:
            for label, value in sample.labels.items():
                if label not in ("database", "analysis", "status"):
                    sys.exit(f"{path}: unexpected label {label}")
                if label == "analysis" and any(c.isdigit() for c in value):
                    sys.exit(f"{path}: an object ID in a label: {value}")
    wanted = {"kestrane_findings", "kestrane_findings_new", "kestrane_check_duration_seconds",
              "kestrane_last_check_success_timestamp_seconds"}
    if names != wanted:
        sys.exit(f"{path}: metric families {sorted(names)}, not {sorted(wanted)}")


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "html":
        check_html(sys.argv[2])
    elif len(sys.argv) >= 4 and sys.argv[1] == "json":
        check_json(sys.argv[2], sys.argv[3])
    elif len(sys.argv) >= 3 and sys.argv[1] == "prom":
        check_prom(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
