#!/usr/bin/env python3
"""Write an OpenAPI document of about SIZE bytes for the OpenAPI benchmark.

Usage: gen_openapi.py KIND SIZE OUT

KIND is one of
  yaml    a 3.0 document in block YAML: one operation per path (about 85
          bytes a path; one operationId in ten used twice, so the check has
          warnings to give)
  json    the same document as one line of JSON
  nested  a JSON array nested SIZE/2 levels deep (past every limit)
  flow    a YAML document whose one value is many flow lists nested just
          under the YAML check's limit (its costliest accepted shape)
"""

import sys


def operation_id(i):
    # One in ten repeats the one before, so the check has warnings to give.
    return f"get{i - 1}" if i % 10 == 9 else f"get{i}"


def yaml_doc(out, size):
    out.write("openapi: 3.0.3\ninfo:\n  title: Bench\n  version: '1'\npaths:\n")
    written, i = 0, 0
    while written < size:
        item = (f"  /items/{i}:\n    get:\n      operationId: {operation_id(i)}\n"
                f"      responses: {{'200': {{description: OK}}}}\n")
        out.write(item)
        written += len(item)
        i += 1


def json_doc(out, size):
    out.write('{"openapi":"3.0.3","info":{"title":"Bench","version":"1"},"paths":{')
    written, i = 0, 0
    while written < size:
        item = ((',' if i else '') +
                f'"/items/{i}":{{"get":{{"operationId":"{operation_id(i)}",'
                f'"responses":{{"200":{{"description":"OK"}}}}}}}}')
        out.write(item)
        written += len(item)
        i += 1
    out.write("}}\n")


def nested(out, size):
    out.write("[" * (size // 2) + "]" * (size // 2))


def flow(out, size):
    out.write("openapi: 3.0.3\npaths: {}\nx-deep:\n")
    one = "  - " + "[" * 250 + "]" * 250 + "\n"
    for _ in range(max(1, size // len(one))):
        out.write(one)


def main():
    kind, size, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(path, "w") as out:
        {"yaml": yaml_doc, "json": json_doc, "nested": nested, "flow": flow}[kind](out, size)


if __name__ == "__main__":
    main()
