#!/usr/bin/env bash
# Compares the golden trace of one simulated model with the file checked in, and prints the
# difference as `diff -u` when they differ:
#
#   compare_trace.sh GOLDEN_TRACE_PROGRAM GOLDEN_FOLDER PRODUCT
#
# With PRODUCT `--models` it checks instead that every simulated model has a file and every
# file a model.
set -euo pipefail
export LC_ALL=C  # one sort order for both lists
program=$1
folder=$2
product=$3
# shellcheck source=SCRIPTDIR/../support/test_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/test_helpers.sh"
make_work_folder

update_hint() {
    echo
    echo "If the change is intended, run scripts/update-golden-traces.sh and say in the commit"
    echo "why the exchanges changed (docs/golden-traces.md)."
}

if [ "$product" = --models ]; then
    "$program" --list | sort >"$work/models"
    (cd "$folder" && ls -- *.trace 2>/dev/null | sed 's/\.trace$//' | sort) >"$work/files"
    if ! diff -u --label "golden trace files in $folder" --label "simulated models" \
            "$work/files" "$work/models"; then
        echo "The simulated models and the golden trace files differ (+ a model without a file,"
        echo "- a file without a model)."
        update_hint
        exit 1
    fi
    exit 0
fi

golden=$folder/$product.trace
if [ ! -f "$golden" ]; then
    echo "no golden trace $golden"
    update_hint
    exit 1
fi
if ! "$program" "$product" >"$work/trace" 2>"$work/errors"; then
    echo "golden_trace $product failed:"
    cat "$work/errors"
    exit 1
fi
if ! diff -u --label "$golden (checked in)" --label "$product.trace (now)" \
        "$golden" "$work/trace"; then
    echo
    echo "The exchanges of the scenario with the simulated $product have changed."
    update_hint
    exit 1
fi
