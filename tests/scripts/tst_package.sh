#!/usr/bin/env bash
# The Debian package made from this build tree, checked as an installer's tools check it:
# lintian reports no error, the desktop entry and the AppStream metadata validate, systemd
# reads the user unit without a warning, the binaries carry no RUNPATH, the plate reader's
# module is where the program looks for it, and the installed program answers --version
# without a display.
set -euo pipefail
BUILD=${RESIDENCIAL_BUILD_DIR:?}
for tool in cpack lintian desktop-file-validate appstreamcli dpkg-deb readelf systemd-analyze man; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup installs it)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A package of its own, so that a package made by hand in the build tree is left alone.
(cd "$BUILD" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$work"/out/residencial-salida_*_*.deb)
echo "package: $(basename "$deb")"

lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log" | grep -v 'root privileges' || true
if grep -q '^E: ' "$work/lintian.log"; then echo "FAIL: lintian reports errors"; exit 1; fi

dpkg-deb -x "$deb" "$work/root"
root=$work/root
for path in usr/bin/residencial-salida usr/bin/residencial-salida-provision \
            usr/lib/systemd/user/residencial-salida.service \
            usr/share/applications/com.lumeq.ResidencialSalida.desktop \
            usr/share/metainfo/com.lumeq.ResidencialSalida.metainfo.xml \
            usr/share/icons/hicolor/scalable/apps/com.lumeq.ResidencialSalida.svg \
            usr/share/icons/hicolor/48x48/apps/com.lumeq.ResidencialSalida.png \
            usr/share/man/man1/residencial-salida.1.gz usr/share/man/man1/residencial-salida-provision.1.gz \
            usr/share/doc/residencial-salida/copyright usr/share/doc/residencial-salida/changelog.gz; do
  [[ -e $root/$path ]] || { echo "FAIL: $path is not in the package"; exit 1; }
done
desktop-file-validate "$root/usr/share/applications/com.lumeq.ResidencialSalida.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/com.lumeq.ResidencialSalida.metainfo.xml"
# The user unit as systemd reads it, pointed at the program and the manual in the package: no
# warning (an unknown key is only a warning), a program that says when it is ready, a watchdog.
unit=$root/usr/lib/systemd/user/residencial-salida.service
mkdir -p "$work/units" "$work/runtime"
sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$unit" >"$work/units/residencial-salida.service"
if ! XDG_RUNTIME_DIR=$work/runtime MANPATH=$root/usr/share/man \
     systemd-analyze --user verify "$work/units/residencial-salida.service" >"$work/verify.log" 2>&1 ||
   [[ -s $work/verify.log ]]; then
  cat "$work/verify.log"; echo "FAIL: systemd-analyze verify"; exit 1
fi
grep -qx 'Type=notify' "$unit" || { echo "FAIL: the unit does not wait for the program's READY"; exit 1; }
grep -qx 'WatchdogSec=30' "$unit" || { echo "FAIL: the unit has no watchdog of 30 s"; exit 1; }
for binary in "$root"/usr/bin/*; do
  if readelf -d "$binary" | grep -qiE 'RPATH|RUNPATH'; then echo "FAIL: $binary has a RUNPATH"; exit 1; fi
done
# The plate reader's module, where the installed program looks for it, and what it needs.
if [[ -e $BUILD/src/libresidencial-plate-reader.so ]]; then
  module=$root/usr/lib/residencial-salida/libresidencial-plate-reader.so
  [[ -e $module ]] || { echo "FAIL: the plate reader's module is not beside the program's libraries"; exit 1; }
  depends=$(dpkg-deb -f "$deb" Depends)
  for needed in libtesseract5 tesseract-ocr-eng libopencv-imgproc; do
    [[ $depends == *"$needed"* ]] || { echo "FAIL: the package does not depend on $needed"; exit 1; }
  done
  if readelf -d "$root/usr/bin/residencial-salida" | grep -qE 'libtesseract|libopencv'; then
    echo "FAIL: the program links the plate reader's engines (they belong to the module)"; exit 1
  fi
fi
version=$(env -u DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/residencial-salida" --version)
[[ $version == "residencial-salida "[0-9]* ]] || { echo "FAIL: --version said '$version'"; exit 1; }
[[ $(basename "$deb") == "residencial-salida_${version#residencial-salida }_"*.deb ]] || { echo "FAIL: the file name is not the version's"; exit 1; }
echo "PASS"
