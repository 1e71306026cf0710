#!/usr/bin/env python3
"""Write a pair of OpenAPI 3.0 documents of about SIZE bytes each for the
spec diff benchmark.

Usage: spec_diff_gen.py KIND SIZE OLD NEW

KIND is "json" (one line, as generators write it) or "yaml" (block YAML).
Each path has a GET with two query parameters answering a list of a shared
schema and a POST taking it; one schema in ten is shared by many paths
through a $ref, and every schema refers back to a common one, so that the
comparison meets shared and cyclic references. NEW differs from OLD in one
path in a hundred: a parameter made required, a response property removed,
an enum value added, a path removed; so the diff has findings to report
all through the file.
"""

import io
import json
import sys


def schema(i, new):
    props = {
        "id": {"type": "integer", "format": "int64"},
        "name": {"type": "string", "maxLength": 200},
        "kind": {"type": "string", "enum": ["a", "b", "c"] + (["d"] if new and i % 100 == 20 else [])},
        "parent": {"$ref": "#/components/schemas/Common"},
    }
    if not (new and i % 100 == 10):
        props["note"] = {"type": "string"}
    return {"type": "object", "required": ["id", "name"], "properties": props}


def document(count, new):
    paths, schemas = {}, {"Common": {"type": "object", "properties": {
        "self": {"$ref": "#/components/schemas/Common"}, "tag": {"type": "string"}}}}
    for i in range(count):
        name = f"S{i // 10 * 10}"  # ten paths share each schema
        if i % 10 == 0:
            schemas[name] = schema(i, new)
        if new and i % 100 == 7:
            continue  # a path removed
        ref = {"$ref": f"#/components/schemas/{name}"}
        paths[f"/items{i}/{{id}}"] = {
            "get": {
                "operationId": f"get{i}",
                "parameters": [
                    {"name": "id", "in": "path", "required": True, "schema": {"type": "string"}},
                    {"name": "limit", "in": "query", "required": bool(new and i % 100 == 5),
                     "schema": {"type": "integer", "maximum": 100}},
                ],
                "responses": {"200": {"description": "ok", "content": {
                    "application/json": {"schema": {"type": "array", "items": ref}}}}},
            },
            "post": {
                "operationId": f"post{i}",
                "requestBody": {"content": {"application/json": {"schema": ref}}},
                "responses": {"201": {"description": "created"}},
            },
        }
    return {"openapi": "3.0.3", "info": {"title": "Bench", "version": "2" if new else "1"},
            "servers": [{"url": "https://api.example.test/v1"}],
            "paths": paths, "components": {"schemas": schemas}}


def yaml_scalar(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, (int, float)):
        return str(v)
    return json.dumps(v)  # a double-quoted YAML scalar


def write_yaml(out, value, indent=0):
    pad = " " * indent
    if isinstance(value, dict):
        for k, v in value.items():
            if isinstance(v, (dict, list)) and v:
                out.write(f"{pad}{json.dumps(k)}:\n")
                write_yaml(out, v, indent + 2)
            else:
                out.write(f"{pad}{json.dumps(k)}: {yaml_scalar(v) if not isinstance(v, (dict, list)) else json.dumps(v)}\n")
    else:
        for v in value:
            if isinstance(v, (dict, list)) and v:
                out.write(f"{pad}-\n")
                write_yaml(out, v, indent + 2)
            else:
                out.write(f"{pad}- {yaml_scalar(v)}\n")


def main():
    kind, size, old_path, new_path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    # Both documents describe the same number of paths, sized from a sample.
    sample = render(kind, document(100, False))
    count = max(1, size * 100 // len(sample))
    for path, new in ((old_path, False), (new_path, True)):
        with open(path, "w") as out:
            out.write(render(kind, document(count, new)))


def render(kind, doc):
    if kind == "json":
        return json.dumps(doc, separators=(",", ":"))
    out = io.StringIO()
    write_yaml(out, doc)
    return out.getvalue()


if __name__ == "__main__":
    main()
