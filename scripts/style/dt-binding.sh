#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# The device-tree bindings (docs/bindings/*.yaml), checked as the kernel's dt_binding_check does:
# each document against dt-schema's meta-schemas (dt-doc-validate), then its examples, compiled
# with dtc, against the processed schemas (dt-validate).
# One line when clean; the findings otherwise.
set -euo pipefail
cd "$(dirname "$0")/../.."

for tool in dt-doc-validate dt-mk-schema dt-validate dtc cpp; do
	command -v "$tool" >/dev/null ||
		{ echo "dt-binding: $tool is missing (scripts/install-deps.sh style)"; exit 1; }
done
bindings=$PWD/docs/bindings
out=build/dt-binding
rm -rf "$out" && mkdir -p "$out/include/dt-bindings/gpio"
# The two flags of <dt-bindings/gpio/gpio.h> the examples use (the kernel's values).
printf '#define GPIO_ACTIVE_HIGH 0\n#define GPIO_ACTIVE_LOW 1\n' \
	>"$out/include/dt-bindings/gpio/gpio.h"

docs=("$bindings"/*.yaml)
dt-doc-validate -u "$bindings" "${docs[@]}" >"$out/doc.log" 2>&1 || true
if [ -s "$out/doc.log" ]; then
	cat "$out/doc.log"
	echo "dt-binding: dt-doc-validate failed"
	exit 1
fi
dt-mk-schema -j "$bindings" >"$out/schema.json"

# The documents' examples, a file each; a binding without one fails, as the kernel's check does.
python3 - "$out" "${docs[@]}" <<'EOF' ||
import sys, yaml
n = 0
for doc in sys.argv[2:]:
    for example in yaml.safe_load(open(doc)).get("examples", []):
        n += 1
        with open(f"{sys.argv[1]}/example-{n}.src", "w") as f:
            f.write(example + "\n")
EOF
	{ echo "dt-binding: cannot read the examples (python3-yaml: scripts/install-deps.sh style)"; exit 1; }
shopt -s nullglob
examples=("$out"/example-*.src)
[ ${#examples[@]} -gt 0 ] || { echo "dt-binding: the bindings have no example"; exit 1; }

# Each example in a root node with a GPIO controller labelled gpio, as the kernel wraps them;
# the includes go first: dtc needs them outside the root node.
for src in "${examples[@]}"; do
	ex=${src%.src}
	{
		grep '^ *#include' "$src" || true
		printf '/dts-v1/;\n/ {\ncompatible = "cambase,example";\nmodel = "example";\n#address-cells = <1>;\n#size-cells = <1>;\n'
		printf 'gpio: gpio-controller@0 {\nreg = <0 4>;\ngpio-controller;\n#gpio-cells = <2>;\n};\n'
		grep -v '^ *#include' "$src" || true
		printf '};\n'
	} >"$ex.pre"
	cpp -P -nostdinc -undef -x assembler-with-cpp -I "$out/include" "$ex.pre" >"$ex.cpp.dts"
	dtc -q -I dts -O dtb -o "$ex.dtb" "$ex.cpp.dts"
done
trees=("$out"/example-*.dtb)
if ! dt-validate -s "$out/schema.json" "${trees[@]}" >"$out/validate.log" 2>&1 ||
	grep -q . "$out/validate.log"; then
	cat "$out/validate.log"
	echo "dt-binding: dt-validate failed"
	exit 1
fi
echo "dt-binding: ${#docs[@]} binding(s) valid, their ${#trees[@]} example(s) too"
