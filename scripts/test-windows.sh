#!/usr/bin/env bash
# The Windows modules proven through COM under Wine. Both modules are built
# from the one source (MinGW: build-windows/ for the 32-bit
# DDCKRV_H07730204.dll, build-windows64/ for the 64-bit one), with the Linux
# qxr500 (build-windows-ref/). Then, for every module this machine can run:
#   1. registers the module with regsvr32 in a fresh Wine prefix of its kind;
#   2. runs `dump` (with and without --trace) and `run` of several methods
#      through COM and compares every output byte for byte with the Linux
#      tool's;
#   3. runs the entry-point, bad-input, resource and registration checks of
#      qxr_com_probe.exe, qxr_com_fault_probe.exe (every host call of the
#      requests failing in turn, reference counts after many requests, the
#      time of full passes through COM against the core) and
#      qxr_com_access_probe.exe (where the device access code comes from),
#      and qxr_com_bench.exe (a full pass through COM against the same host
#      calls replayed through COM without the server, and against the core
#      and its floor: the ratios);
#   4. unregisters and registers again, checking the registry each time;
#   5. installs with the setup program silently, checks the installed files
#      and keys and a dump through the installed module, and uninstalls.
# What the machine can execute is probed first: the 32-bit module needs a
# kernel that runs 32-bit programs (some refuse them: `wine --version` ends
# with "Exec format error"), the 64-bit one 64-bit Wine (wine64). Which
# modules ran and why is printed; a module the machine cannot run is not a
# failure, but a machine that can run neither is.
# Every Wine call is bounded by a timeout. Closes with "N passed, N failed";
# exits non-zero on any failure.
#
# Environment: QXR_NO_32BIT=1 makes the probe report 32-bit programs as
# unavailable (to try the 64-bit-only path anywhere); QXR_LINUX_TOOL=path
# uses an existing Linux qxr500 instead of building one; QXR_BUILD_ONLY=1
# builds both modules and stops (the test command builds them beside other
# work, then runs the suites); QXR_COM_PASSES=N sets the number of timed full
# passes (10) of the fault probe, QXR_BENCH_PASSES=N those of each kind of
# qxr_com_bench (100: fewer give medians this noisy machine moves by a
# fifth); QXR_KEEP_PREFIX=1 keeps the Wine
# prefixes for inspection.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
REF_BUILD="${ROOT}/build-windows-ref"
DATA="${ROOT}/com/tests/data"
JOBS="${QXR_JOBS:-2}"
WINE_TIMEOUT="${QXR_WINE_TIMEOUT:-300}"
WINE32=wine
WINE64="$(command -v wine64 || echo /usr/lib/wine/wine64)"

passed=0
failed=0
check() {  # check NAME COMMAND...
  local name="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok - ${name}"
  else
    failed=$((failed + 1))
    echo "FAIL - ${name}"
  fi
}
die() {
  echo "test-windows: $*" >&2
  echo "${passed} passed, $((failed + 1)) failed"
  exit 1
}

for tool in i686-w64-mingw32-g++-posix i686-w64-mingw32-widl x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-widl \
  makensis timeout cmake python3; do
  command -v "${tool}" >/dev/null || die "${tool} is missing (scripts/install-windows-deps.sh installs it)"
done

# ---- what this machine can execute ----
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
runs() {  # runs LOADER: the Wine loader starts on this machine
  local out
  out=$(timeout 60 "$1" --version 2>&1) && [[ "${out}" == wine-* ]]
}
ARCHES=()
why32="this machine runs 32-bit programs"
if [[ "${QXR_NO_32BIT:-0}" == 1 ]]; then
  why32="QXR_NO_32BIT=1 reports 32-bit programs as unavailable"
elif ! command -v "${WINE32}" >/dev/null; then
  why32="32-bit Wine is not installed"
elif ! runs "${WINE32}"; then
  why32="this machine cannot execute 32-bit programs ($(timeout 60 "${WINE32}" --version 2>&1 | tail -1))"
else
  ARCHES+=(32)
fi
why64="this machine runs 64-bit Wine"
if [[ ! -x "${WINE64}" ]]; then
  why64="64-bit Wine (wine64) is not installed"
elif ! runs "${WINE64}"; then
  why64="64-bit Wine does not start ($(timeout 60 "${WINE64}" --version 2>&1 | tail -1))"
else
  ARCHES+=(64)
fi
[[ " ${ARCHES[*]} " == *" 32 "* ]] && echo "# 32-bit module: runs: ${why32}" || echo "# 32-bit module: built, not run: ${why32}"
[[ " ${ARCHES[*]} " == *" 64 "* ]] && echo "# 64-bit module: runs: ${why64}" || echo "# 64-bit module: built, not run: ${why64}"
[[ ${#ARCHES[@]} -gt 0 ]] || die "this machine can run neither module under Wine (scripts/install-windows-deps.sh installs Wine)"

if [[ "${QXR_BUILD_ONLY:-0}" == 1 ]]; then
  LINUX_TOOL=""
elif [[ -n "${QXR_LINUX_TOOL:-}" ]]; then
  LINUX_TOOL="${QXR_LINUX_TOOL}"
else
  cmake -S "${ROOT}" -B "${REF_BUILD}" -DCMAKE_BUILD_TYPE=Release -DQXR_BUILD_TESTS=OFF >/dev/null ||
    die "configuring the Linux build failed"
  cmake --build "${REF_BUILD}" --target qxr500 -j"${JOBS}" >/dev/null || die "the Linux build failed"
  LINUX_TOOL="${REF_BUILD}/qxr500"
fi

# ---- build: both modules always (a module that is not run still compiles) ----
build_dir() { [[ $1 == 32 ]] && echo "${ROOT}/build-windows" || echo "${ROOT}/build-windows64"; }
build() {  # build ARCH
  local arch="$1" start options=(-DCMAKE_TOOLCHAIN_FILE="${ROOT}/cmake/mingw-x86_64.cmake")
  # The 32-bit tree's setup program carries the 64-bit module too: 64 is built first.
  [[ ${arch} == 32 ]] && options=(-DCMAKE_TOOLCHAIN_FILE="${ROOT}/cmake/mingw-i686.cmake"
    -DQXR_MODULE64="$(build_dir 64)/com/DDCKRV_H07730204.dll")
  start=$(date +%s)
  cmake -S "${ROOT}" -B "$(build_dir "${arch}")" "${options[@]}" -DCMAKE_BUILD_TYPE=Release \
    >/dev/null || die "configuring the ${arch}-bit Windows build failed"
  cmake --build "$(build_dir "${arch}")" -j"${JOBS}" \
    --target qxr_server qxr500_win qxr_com_probe qxr_com_fault_probe qxr_com_access_probe qxr_com_bench qxr_setup \
    >/dev/null ||
    die "the ${arch}-bit Windows build failed"
  echo "# ${arch}-bit build: $(($(date +%s) - start)) s"
}

# The identifiers, from the module's IDL: its library and its DDDataModel class.
LIBID="{$(grep -B1 '^library DDCKRV_H07730204' "${ROOT}/com/idl/DDCKRV_H07730204.idl" | grep -o 'uuid([0-9A-F-]*)' | cut -c6-41)}"
CLSID="{$(grep -B1 '^  coclass DDDataModel' "${ROOT}/com/idl/DDCKRV_H07730204.idl" | grep -o 'uuid([0-9A-F-]*)' | cut -c6-41)}"
# The module's settings key (the installer records the access code there).
MAKER="$(sed -n 's/^#define QXR_MANUFACTURER_NAME "\(.*\)"/\1/p' "${ROOT}/src/frame/identity.h")"
SETTINGS="HKLM\\SOFTWARE\\${MAKER}\\DDCKRV_H07730204"

OUT="$(mktemp -d /tmp/qxr-out.XXXXXX)"
PREFIXES=()
cleanup() {
  for prefix in "${PREFIXES[@]}"; do
    WINEPREFIX="${prefix}" timeout 30 wineserver -k >/dev/null 2>&1
    [[ "${QXR_KEEP_PREFIX:-0}" == 1 ]] || rm -rf "${prefix}"
  done
  rm -rf "${OUT}" "${DATA}/trace.tmp"
}
trap cleanup EXIT

# The suite against one module; ARCH, WINE, BIN, DLL, DLL_WIN name it.
suite() {
  local wine_arch=win32
  [[ ${ARCH} == 64 ]] && wine_arch=win64
  export WINEARCH=${wine_arch}
  WINEPREFIX="$(mktemp -d /tmp/qxr-wine${ARCH}.XXXXXX)"
  export WINEPREFIX
  PREFIXES+=("${WINEPREFIX}")
  local start
  start=$(date +%s)
  if ! timeout "${WINE_TIMEOUT}" "${WINE}" wineboot -i >/dev/null 2>&1; then
    failed=$((failed + 1))
    echo "FAIL - ${ARCH}-bit: creating the Wine prefix"
    return
  fi
  timeout 60 wineserver -w
  echo "# ${ARCH}-bit: Wine prefix ready in $(($(date +%s) - start)) s"
  local suite_start
  suite_start=$(date +%s)

  check "${ARCH}-bit: regsvr32 registers the module" wine_run regsvr32 /s "${DLL_WIN}"
  check "${ARCH}-bit: registry holds the classes (apartment) and the type library (${wine_arch})" registered
  check "${ARCH}-bit: the registration is in the module's own registry view only" own_view

  # ---- the same outputs through COM as from the Linux tool ----
  for values in values_default.json values_ph_relays.json values_mixed_kinds.json; do
    check "${ARCH}-bit: dump --values ${values}" same "dump ${values}" dump --values "${values}"
  done
  # The stored whole-description documents: through COM as from the core.
  for values in "${ROOT}"/tests/golden/*.values.json; do
    [[ -e "${values}" ]] || continue
    state="$(basename "${values}" .values.json)"
    check "${ARCH}-bit: dump --values tests/golden/${state}: the stored document" golden_matches "${state}"
  done
  check "${ARCH}-bit: dump of named items" same "dump names" dump --values values_ph_relays.json manu_meas_value_pv read_pv root_menu dynamic_variables
  check "${ARCH}-bit: dump --trace: the same host calls in the same order" same_trace values_ph_relays.json
  rm -f "${DATA}/trace.tmp"
  for args in "${RUNS[@]}"; do
    # shellcheck disable=SC2086
    check "${ARCH}-bit: run ${args}" same "run ${args}" run ${args}
  done
  check "${ARCH}-bit: usage error: unknown item" same "unknown item" dump no_such_item
  check "${ARCH}-bit: usage error: unknown method" same "unknown method" run no_such_method --json
  check "${ARCH}-bit: usage error: access code 0 (the lock value)" same "code 0" env QXR500_ACCESS_CODE=0 run meth_access_device --json

  echo "# ${ARCH}-bit: full dump: $(seconds_of "${LINUX_TOOL}" dump) s native," \
    "$(seconds_of timeout "${WINE_TIMEOUT}" "${WINE}" "${BIN}/qxr500.exe" dump) s through COM under Wine" \
    "(of which Wine start-up: $(seconds_of timeout "${WINE_TIMEOUT}" "${WINE}" "${BIN}/qxr500.exe" dump no_such_item) s)"

  # ---- entry points, bad input, resources, registration roll-back, faults, the access code ----
  check "${ARCH}-bit: qxr_com_probe: entry points, bad input, resources, registration" probe qxr_com_probe.exe "${DLL_WIN}"
  check "${ARCH}-bit: qxr_com_fault_probe: host failures, reference counts, full passes" \
    probe qxr_com_fault_probe.exe "${DLL_WIN}" "${QXR_COM_PASSES:-10}"
  check "${ARCH}-bit: qxr_com_access_probe: the access code from the host, the registry, the environment" \
    probe qxr_com_access_probe.exe "${DLL_WIN}"
  # The full pass through COM against its floor (the same host calls made
  # through COM without the server) and the core's: the ratios, one run.
  check "${ARCH}-bit: qxr_com_bench: the full pass against the host-call floor, through COM and linked in" \
    probe qxr_com_bench.exe "${QXR_BENCH_PASSES:-100}"

  # ---- unregister / register round trip ----
  check "${ARCH}-bit: regsvr32 /u unregisters the module" wine_run regsvr32 /s /u "${DLL_WIN}"
  check "${ARCH}-bit: registry holds nothing of the module after unregistration" unregistered
  check "${ARCH}-bit: regsvr32 /u of an unregistered module succeeds" wine_run regsvr32 /s /u "${DLL_WIN}"
  check "${ARCH}-bit: regsvr32 registers the module again" wine_run regsvr32 /s "${DLL_WIN}"
  check "${ARCH}-bit: registry holds the module again" registered
  check "${ARCH}-bit: dump through COM after re-registration" same "dump again" dump
  wine_run regsvr32 /s /u "${DLL_WIN}"

  # ---- the setup program ----
  installer_suite
  echo "# ${ARCH}-bit: suite ran in $(($(date +%s) - suite_start)) s"
  timeout 30 wineserver -k >/dev/null 2>&1
}

wine_run() { timeout "${WINE_TIMEOUT}" "${WINE}" "$@"; }
reg_has() { wine_run reg query "$@" >/dev/null 2>&1; }
registered() {  # the class, ProgID and type-library keys are all there
  wine_run reg query "HKCR\\CLSID\\${CLSID}\\InprocServer32" /v ThreadingModel 2>/dev/null | grep -q Apartment &&
    reg_has "HKCR\\TypeLib\\${LIBID}\\1.0\\409\\${WINEARCH}" &&
    reg_has "HKCR\\DDCKRV_H07730204.DDDataModel\\CLSID"
}
own_view() {  # a 64-bit module's class is not in the 32-bit view (a 32-bit prefix has one view)
  [[ ${ARCH} == 32 ]] || ! reg_has "HKLM\\Software\\Classes\\CLSID\\${CLSID}" /reg:32
}
unregistered() {
  ! reg_has "HKCR\\CLSID\\${CLSID}" && ! reg_has "HKCR\\TypeLib\\${LIBID}" && ! reg_has "HKCR\\DDCKRV_H07730204.DDDataModel"
}

export QXR500_ACCESS_CODE=58
same() {  # same NAME ARGS...: stdout, stderr and status of both tools
  local name="$1" env=()
  shift
  if [[ $1 == env ]]; then
    env=("$2")
    shift 2
  fi
  (cd "${DATA}" && env "${env[@]}" "${LINUX_TOOL}" "$@" >"${OUT}/linux.out" 2>"${OUT}/linux.err" </dev/null)
  local linux_status=$?
  (cd "${DATA}" && env "${env[@]}" timeout "${WINE_TIMEOUT}" "${WINE}" "${BIN}/qxr500.exe" "$@" >"${OUT}/com.out" \
    2>"${OUT}/com.err" </dev/null)
  local com_status=$?
  if [[ ${linux_status} -ne ${com_status} ]]; then
    echo "# ${name}: status ${linux_status} on Linux, ${com_status} through COM"
    head -3 "${OUT}/com.err"
    return 1
  fi
  cmp -s "${OUT}/linux.out" "${OUT}/com.out" || { echo "# ${name}: standard output differs"; return 1; }
  cmp -s "${OUT}/linux.err" "${OUT}/com.err" || { echo "# ${name}: standard error differs"; return 1; }
  [[ -s "${OUT}/linux.out" || ${linux_status} -ne 0 ]] || { echo "# ${name}: no output"; return 1; }
}
same_trace() {  # the host call sequence, as traced, is the same too
  (cd "${DATA}" && "${LINUX_TOOL}" dump --values "$1" --trace "${OUT}/linux.trace" >/dev/null 2>&1 </dev/null) &&
    (cd "${DATA}" && wine_run "${BIN}/qxr500.exe" dump --values "$1" --trace 'trace.tmp' >/dev/null 2>&1 </dev/null) &&
    mv "${DATA}/trace.tmp" "${OUT}/com.trace" && cmp -s "${OUT}/linux.trace" "${OUT}/com.trace"
}
golden_matches() {  # golden_matches STATE
  same "golden $1" dump --values "../../../tests/golden/$1.values.json" &&
    cmp -s "${OUT}/com.out" "${ROOT}/tests/golden/$1.dump.json"
}
RUNS=(
  "meth_access_device --json --answers answers_access.json"
  "meth_manu_mode --json --answers answers_mode.json"
  "meth_manu_mode --json --answers answers_cancel.json"
  "meth_manu_sensor_type_VRB --json --device device_silent.json --answers answers_sensor.json"
  "send_manu_output_tab_pair_count --json --values values_pair_count.json --device device_refusing.json"
  "meth_general_reset --json --answers answers_mode.json"
  "loop_test --json --answers answers_mode.json"
)
seconds_of() {  # mean wall-clock seconds of 3 runs of a command
  python3 - "$@" <<'PY'
import subprocess, sys, time
start = time.monotonic()
for _ in range(3):
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
print(f"{(time.monotonic() - start) / 3:.2f}")
PY
}
probe() {  # probe PROGRAM ARGS...: its report, less the lines of passed checks
  local report status program="$1"
  shift
  report=$(wine_run "${BIN}/${program}" "$@" 2>&1)
  status=$?
  printf '%s\n' "${report}" | grep -v '^ok' | sed 's/^/#   /'
  return ${status}
}

# ---- the setup program: silent install, what it leaves, silent uninstall ----
installer_suite() {
  local setup="${BIN}/DDCKRV_H07730204-setup.exe" dir
  [[ ${ARCH} == 64 ]] && setup="${BIN}/DDCKRV_H07730204-setup-x64.exe"
  # The 64-bit setup installs into the 64-bit Program Files; the 32-bit one,
  # in a 32-bit prefix (32-bit Windows), into the only one.
  dir="$(wine_run cmd /c 'echo %ProgramFiles%' 2>/dev/null | tr -d '\r')\\${MAKER}\\DDCKRV_H07730204"
  local unix
  unix="$(wine_run winepath -u "${dir}" 2>/dev/null)"
  local uninstall_key="HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\DDCKRV_H07730204"
  check "${ARCH}-bit setup: silent install with an access code" wine_run "${setup}" /S /ACCESSCODE=33
  check "${ARCH}-bit setup: module, type library and uninstaller under Program Files" installed_files "${unix}"
  check "${ARCH}-bit setup: the module is registered" registered
  check "${ARCH}-bit setup: listed among installed programs with its version" listed "${uninstall_key}"
  check "${ARCH}-bit setup: the access code is recorded in the module's settings" \
    eval "wine_run reg query '${SETTINGS}' /v DeviceAccessCode 2>/dev/null | grep -qi 'REG_DWORD *0x21'"
  check "${ARCH}-bit setup: dump through the installed module equals the Linux tool's" same "installed dump" dump
  check "${ARCH}-bit setup: silent uninstall" uninstall "${unix}"
  check "${ARCH}-bit setup: nothing of ours is left: files, classes, type library, settings, listing" \
    nothing_left "${unix}" "${uninstall_key}"
}
installed_files() {
  local dir="$1" module=win32
  [[ ${ARCH} == 64 ]] && module=win64
  [[ -f "${dir}/${module}/DDCKRV_H07730204.dll" && -f "${dir}/DDCKRV_H07730204.tlb" && -f "${dir}/uninstall.exe" ]]
}
listed() {
  local text
  text=$(wine_run reg query "$1" 2>/dev/null | tr -d '\r')
  grep -q "DisplayVersion.*$(sed -n 's/^#define QXR_VERSION_TEXT "\(.*\)"/\1/p' "${ROOT}/src/frame/identity.h")" <<<"${text}" &&
    grep -q "DisplayName" <<<"${text}" && grep -q "UninstallString" <<<"${text}"
}
uninstall() {
  # The uninstaller copies itself away and runs from there: wait for it.
  wine_run "$1/uninstall.exe" /S && timeout 60 wineserver -w
}
nothing_left() {
  [[ ! -e "$1" ]] && ! reg_has "HKCR\\CLSID\\${CLSID}" && ! reg_has "HKCR\\TypeLib\\${LIBID}" &&
    ! reg_has "HKCR\\DDCKRV_H07730204.DDDataModel" && ! reg_has "${SETTINGS}" && ! reg_has "$2"
}

for ARCH in 64 32; do
  build "${ARCH}"
  [[ "${QXR_BUILD_ONLY:-0}" == 1 ]] && continue
  [[ " ${ARCHES[*]} " == *" ${ARCH} "* ]] || continue
  BIN="$(build_dir "${ARCH}")/com"
  DLL="${BIN}/DDCKRV_H07730204.dll"
  DLL_WIN="Z:${DLL//\//\\}"
  WINE="${WINE32}"
  [[ ${ARCH} == 64 ]] && WINE="${WINE64}"
  suite
done

[[ "${QXR_BUILD_ONLY:-0}" == 1 ]] && exit 0
echo "# modules run: ${ARCHES[*]/%/-bit}"
echo "${passed} passed, ${failed} failed"
[[ ${failed} -eq 0 ]]
