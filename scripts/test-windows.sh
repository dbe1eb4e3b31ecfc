#!/usr/bin/env bash
# The 32-bit Windows module proven through COM under Wine:
#   1. cross-builds DDCKRV_H07730204.dll, qxr500.exe and qxr_com_probe.exe
#      (MinGW, build-windows/) and the Linux qxr500 (build-windows-ref/);
#   2. registers the module with regsvr32 in a fresh Wine prefix;
#   3. runs `dump` (with and without --trace) and `run` of several methods
#      through COM and compares every output byte for byte with the Linux
#      tool's;
#   4. runs the entry-point, bad-input, resource and registration checks of
#      qxr_com_probe.exe, and qxr_com_fault_probe.exe: every host call of
#      the requests failing in turn, reference counts after many requests,
#      and the time of full passes through COM against the core;
#   5. unregisters and registers again, checking the registry each time.
# Every Wine call is bounded by a timeout. Closes with "N passed, N failed";
# exits non-zero on any failure.
#
# Environment: QXR_LINUX_TOOL=path uses an existing Linux qxr500 instead of
# building one; QXR_COM_PASSES=N sets the number of timed full passes
# (10); QXR_KEEP_PREFIX=1 keeps the Wine prefix for inspection.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
WIN_BUILD="${ROOT}/build-windows"
REF_BUILD="${ROOT}/build-windows-ref"
DATA="${ROOT}/com/tests/data"
JOBS="${QXR_JOBS:-2}"
WINE_TIMEOUT="${QXR_WINE_TIMEOUT:-300}"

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

for tool in i686-w64-mingw32-g++-posix i686-w64-mingw32-widl i686-w64-mingw32-windres wine timeout cmake python3; do
  command -v "${tool}" >/dev/null || die "${tool} is missing (scripts/install-windows-deps.sh installs it)"
done

# ---- build ----
cmake -S "${ROOT}" -B "${WIN_BUILD}" -DCMAKE_TOOLCHAIN_FILE="${ROOT}/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null || die "configuring the Windows build failed"
cmake --build "${WIN_BUILD}" --target qxr_server qxr500_win qxr_com_probe qxr_com_fault_probe -j"${JOBS}" >/dev/null ||
  die "the Windows build failed"
if [[ -n "${QXR_LINUX_TOOL:-}" ]]; then
  LINUX_TOOL="${QXR_LINUX_TOOL}"
else
  cmake -S "${ROOT}" -B "${REF_BUILD}" -DCMAKE_BUILD_TYPE=Release -DQXR_BUILD_TESTS=OFF >/dev/null ||
    die "configuring the Linux build failed"
  cmake --build "${REF_BUILD}" --target qxr500 -j"${JOBS}" >/dev/null || die "the Linux build failed"
  LINUX_TOOL="${REF_BUILD}/qxr500"
fi

BIN="${WIN_BUILD}/com"
DLL="${BIN}/DDCKRV_H07730204.dll"
DLL_WIN="Z:${DLL//\//\\}"

# ---- a fresh Wine prefix ----
export WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX="$(mktemp -d /tmp/qxr-wine.XXXXXX)"
export WINEPREFIX
OUT="$(mktemp -d /tmp/qxr-out.XXXXXX)"
cleanup() {
  timeout 30 wineserver -k >/dev/null 2>&1
  [[ "${QXR_KEEP_PREFIX:-0}" == 1 ]] || rm -rf "${WINEPREFIX}"
  rm -rf "${OUT}"
}
trap cleanup EXIT
wine_run() { timeout "${WINE_TIMEOUT}" wine "$@"; }

start=$(date +%s)
timeout "${WINE_TIMEOUT}" wineboot -i >/dev/null 2>&1 || die "creating the Wine prefix failed"
timeout 60 wineserver -w
echo "# Wine prefix ready in $(($(date +%s) - start)) s"

registered() {  # the class, ProgID and type-library keys are all there
  wine_run reg query "HKCR\\CLSID\\$1\\InprocServer32" /v ThreadingModel 2>/dev/null | grep -q Apartment &&
    wine_run reg query "HKCR\\TypeLib\\$2\\1.0\\409\\win32" >/dev/null 2>&1 &&
    wine_run reg query "HKCR\\DDCKRV_H07730204.DDDataModel\\CLSID" >/dev/null 2>&1
}
unregistered() {
  ! wine_run reg query "HKCR\\CLSID\\$1" >/dev/null 2>&1 &&
    ! wine_run reg query "HKCR\\TypeLib\\$2" >/dev/null 2>&1 &&
    ! wine_run reg query "HKCR\\DDCKRV_H07730204.DDDataModel" >/dev/null 2>&1
}
# The identifiers, from the module's IDL: its library and its DDDataModel class.
LIBID="{$(grep -B1 '^library DDCKRV_H07730204' "${ROOT}/com/idl/DDCKRV_H07730204.idl" | grep -o 'uuid([0-9A-F-]*)' | cut -c6-41)}"
CLSID="{$(grep -B1 '^  coclass DDDataModel' "${ROOT}/com/idl/DDCKRV_H07730204.idl" | grep -o 'uuid([0-9A-F-]*)' | cut -c6-41)}"

check "regsvr32 registers the module" wine_run regsvr32 /s "${DLL_WIN}"
check "registry holds the classes (apartment) and the type library" registered "${CLSID}" "${LIBID}"

# ---- the same outputs through COM as from the Linux tool ----
export QXR500_ACCESS_CODE=58
same() {  # same NAME ARGS...: stdout, stderr and status of both tools
  local name="$1"
  shift
  (cd "${DATA}" && "${LINUX_TOOL}" "$@" >"${OUT}/linux.out" 2>"${OUT}/linux.err" </dev/null)
  local linux_status=$?
  (cd "${DATA}" && wine_run "${BIN}/qxr500.exe" "$@" >"${OUT}/com.out" 2>"${OUT}/com.err" </dev/null)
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

for values in values_default.json values_ph_relays.json values_mixed_kinds.json; do
  check "dump --values ${values}" same "dump ${values}" dump --values "${values}"
done
# The stored whole-description documents: through COM as from the core.
golden_matches() {  # golden_matches STATE
  same "golden $1" dump --values "../../../tests/golden/$1.values.json" &&
    cmp -s "${OUT}/com.out" "${ROOT}/tests/golden/$1.dump.json"
}
for values in "${ROOT}"/tests/golden/*.values.json; do
  [[ -e "${values}" ]] || continue
  state="$(basename "${values}" .values.json)"
  check "dump --values tests/golden/${state}: the stored document" golden_matches "${state}"
done
check "dump of named items" same "dump names" dump --values values_ph_relays.json manu_meas_value_pv read_pv root_menu dynamic_variables
check "dump --trace: the same host calls in the same order" same_trace values_ph_relays.json
rm -f "${DATA}/trace.tmp"

runs=(
  "meth_access_device --json --answers answers_access.json"
  "meth_manu_mode --json --answers answers_mode.json"
  "meth_manu_mode --json --answers answers_cancel.json"
  "meth_manu_sensor_type_VRB --json --device device_silent.json --answers answers_sensor.json"
  "send_manu_output_tab_pair_count --json --values values_pair_count.json --device device_refusing.json"
  "meth_general_reset --json --answers answers_mode.json"
  "loop_test --json --answers answers_mode.json"
)
for args in "${runs[@]}"; do
  # shellcheck disable=SC2086
  check "run ${args}" same "run ${args}" run ${args}
done
check "usage error: unknown item" same "unknown item" dump no_such_item
check "usage error: unknown method" same "unknown method" run no_such_method --json

# ---- the time of a full dump ----
seconds_of() {  # mean wall-clock seconds of 3 runs of a command
  python3 - "$@" <<'PY'
import subprocess, sys, time
start = time.monotonic()
for _ in range(3):
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
print(f"{(time.monotonic() - start) / 3:.2f}")
PY
}
echo "# full dump: $(seconds_of "${LINUX_TOOL}" dump) s native," \
  "$(seconds_of timeout "${WINE_TIMEOUT}" wine "${BIN}/qxr500.exe" dump) s through COM under Wine" \
  "(of which Wine start-up: $(seconds_of timeout "${WINE_TIMEOUT}" wine "${BIN}/qxr500.exe" dump no_such_item) s)"

# ---- entry points, bad input, resources, registration roll-back ----
probe() {
  local report status
  report=$(wine_run "${BIN}/qxr_com_probe.exe" "${DLL_WIN}" 2>&1)
  status=$?
  printf '%s\n' "${report}" | grep -v '^ok' | sed 's/^/#   /'
  return ${status}
}
check "qxr_com_probe: entry points, bad input, resources, registration" probe

# ---- host failures, reference counts and full passes through COM ----
fault_probe() {
  local report status
  report=$(wine_run "${BIN}/qxr_com_fault_probe.exe" "${DLL_WIN}" "${QXR_COM_PASSES:-10}" 2>&1)
  status=$?
  printf '%s\n' "${report}" | grep -v '^ok' | sed 's/^/#   /'
  return ${status}
}
check "qxr_com_fault_probe: host failures, reference counts, full passes" fault_probe

# ---- unregister / register round trip ----
check "regsvr32 /u unregisters the module" wine_run regsvr32 /s /u "${DLL_WIN}"
check "registry holds nothing of the module after unregistration" unregistered "${CLSID}" "${LIBID}"
check "regsvr32 /u of an unregistered module succeeds" wine_run regsvr32 /s /u "${DLL_WIN}"
check "regsvr32 registers the module again" wine_run regsvr32 /s "${DLL_WIN}"
check "registry holds the module again" registered "${CLSID}" "${LIBID}"
check "dump through COM after re-registration" same "dump again" dump

echo "${passed} passed, ${failed} failed"
[[ ${failed} -eq 0 ]]
