#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Reads the hardening back from built files. ELF: BIND_NOW, GNU_RELRO, no
# TEXTREL, a non-executable stack, the stack protector's reference and, for
# x86 shared libraries, the IBT/SHSTK property note (other targets' start
# files are unmarked on Debian 12: BTI and PAC on ARM are the compiler's
# alone); executables must be PIE.
# PE: DllCharacteristics DYNAMIC_BASE, NX_COMPAT and HIGH_ENTROPY_VA, and the
# stack protector in the symbol table (of FILE, or of FILE.debug when FILE is
# stripped, or the public symbols of FILE's PDB when lld linked it, which
# writes no symbol table with a PDB). Prints one line per file; exits 1 naming every missing property.
#
#   check_hardening.sh FILE...        (OBJDUMP= for PE files, default x86_64-w64-mingw32-objdump)
set -euo pipefail
objdump_pe=${OBJDUMP:-x86_64-w64-mingw32-objdump}
failed=0

check_elf() {
  local file=$1 faults=() dynamic program notes symbols machine
  machine=$(readelf -hW "$file" | sed -n 's/^ *Machine: *//p')
  dynamic=$(readelf -dW "$file")
  program=$(readelf -lW "$file")
  notes=$(readelf -nW "$file")
  symbols=$(readelf -sW --dyn-syms "$file")
  grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || faults+=("no BIND_NOW")
  grep -q 'GNU_RELRO' <<<"$program" || faults+=("no GNU_RELRO")
  grep -q 'TEXTREL' <<<"$dynamic" && faults+=("TEXTREL")
  grep -Eq 'GNU_STACK .* RW  ' <<<"$program" || faults+=("executable or missing GNU_STACK")
  grep -q '__stack_chk_fail' <<<"$symbols" || faults+=("no stack protector (__stack_chk_fail)")
  if grep -q 'PIE' <<<"$dynamic"; then
    # glibc's Scrt1.o carries no IBT/SHSTK marking on Debian 12, so no
    # executable linked with it can; the driver's startfiles are marked.
    note="PIE, IBT/SHSTK left to the system's startfiles"
  elif grep -q '(SONAME)' <<<"$dynamic"; then
    case "$machine" in
      *X86-64* | *80386*)
        grep -q 'x86 feature: IBT, SHSTK' <<<"$notes" || faults+=("no IBT/SHSTK property note")
        note="IBT, SHSTK" ;;
      *) note="$machine: control-flow marking left to the system's startfiles" ;;
    esac
  else
    faults+=("neither a PIE executable nor a shared library")
  fi
  report "$file" "BIND_NOW, GNU_RELRO, no TEXTREL, stack not executable, stack protector, $note" \
    "${faults[@]+"${faults[@]}"}"
}

check_pe() {
  local file=$1 faults=() characteristics symbols symbols_file=$1
  characteristics=$("$objdump_pe" -p "$file" | sed -n '/^DllCharacteristics/,/^[A-Z]/p')
  for flag in DYNAMIC_BASE NX_COMPAT HIGH_ENTROPY_VA; do
    grep -qw "$flag" <<<"$characteristics" || faults+=("no $flag")
  done
  [ -f "$file.debug" ] && symbols_file=$file.debug
  symbols=$("$objdump_pe" -t "$symbols_file")
  # lld writes no symbol table beside a PDB: the PDB's public symbols then.
  if grep -q 'no symbols' <<<"$symbols" && [ -f "${file%.*}.pdb" ]; then
    symbols_file=${file%.*}.pdb
    symbols=$(llvm-pdbutil dump -publics "$symbols_file")
  fi
  if ! grep -q '__stack_chk_fail' <<<"$symbols"; then
    faults+=("no stack protector (__stack_chk_fail in $(basename "$symbols_file"))")
  fi
  report "$file" "DYNAMIC_BASE, NX_COMPAT, HIGH_ENTROPY_VA, stack protector" \
    "${faults[@]+"${faults[@]}"}"
}

report() {
  local file=$1 good=$2
  shift 2
  if (($#)); then
    printf '%s: NOT HARDENED:' "$file"
    printf ' %s;' "$@"
    printf '\n'
    failed=1
  else
    echo "$file: $good"
  fi
}

(($#)) || { echo "usage: $0 FILE..." >&2; exit 2; }
for file in "$@"; do
  case "$(head -c 4 "$file" | od -An -c | tr -d ' ')" in
    177ELF) check_elf "$file" ;;
    MZ*) check_pe "$file" ;;
    *) echo "$file: neither ELF nor PE" >&2; failed=1 ;;
  esac
done
exit "$failed"
