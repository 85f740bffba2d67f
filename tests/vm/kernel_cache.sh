#!/usr/bin/env bash
# Debian 12's own kernel for the VM test, unpacked once into a cache of the build tree:
#
#   kernel_cache.sh CACHE_DIR
#
# prints the folder that holds vmlinux (the ELF image, which QEMU boots through PVH), modules/
# (the .ko files the guest needs) and modules/load-order (their names in an order that loads:
# every module after what it depends on). Exit 0 with the folder, 77 when no kernel can be had
# (no apt, no package lists, no network, and nothing cached), 1 on any other failure.
#
# The package is fetched with apt-get download, which checks it against the signed archive
# index, and only unpacked (dpkg -x), never installed. Its name follows linux-image-amd64's
# dependency (linux-image-6.1.0-NN-amd64), which changes with every point release; a new one
# replaces the old.
set -euo pipefail

cache="${1:?usage: kernel_cache.sh CACHE_DIR}"
# The modules the guest loads; whatever they depend on is found in their .modinfo.
roots=(virtio_pci 9pnet_virtio 9p hid_generic uhid)

say() { echo "kernel_cache: $*" >&2; }
mkdir -p "$cache"
cache="$(cd "$cache" && pwd)"

# The newest kernel already in the cache, for machines without package lists.
cached_any() {
  local d
  d="$(ls -1d "$cache"/linux-image-*/ 2>/dev/null | sort -V | tail -n1)"
  [ -n "$d" ] && [ -s "$d/vmlinux" ] && [ -s "$d/modules/load-order" ] && echo "${d%/}"
}

pkg=""
version=""
if command -v apt-cache >/dev/null; then
  pkg="$(apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-amd64\)$/\1/p' | head -n1)" || pkg=""
  if [ -n "$pkg" ]; then
    version="$(apt-cache policy "$pkg" 2>/dev/null | sed -n 's/^ *Candidate: //p')" || version=""
  fi
fi
if [ -z "$pkg" ] || [ -z "$version" ] || [ "$version" = "(none)" ]; then
  if dir="$(cached_any)"; then
    echo "$dir"
    exit 0
  fi
  say "apt cannot name Debian's kernel package (no package lists?) and none is cached"
  exit 77
fi

dir="$cache/$pkg-$version"
if [ -s "$dir/vmlinux" ] && [ -s "$dir/modules/load-order" ]; then
  echo "$dir"
  exit 0
fi

# One preparation at a time; a second caller waits and then finds the result.
exec 9>"$cache/lock"
flock -w 600 9 || { say "another preparation holds $cache/lock"; exit 1; }
if [ -s "$dir/vmlinux" ] && [ -s "$dir/modules/load-order" ]; then
  echo "$dir"
  exit 0
fi

work="$(mktemp -d "$cache/unpack.XXXXXX")"
trap 'rm -rf "$work"' EXIT
say "fetching $pkg $version"
if ! (cd "$work" && apt-get download -q "$pkg=$version" >&2); then
  if dir="$(cached_any)"; then
    say "download failed; using the cached $(basename "$dir")"
    echo "$dir"
    exit 0
  fi
  say "apt-get download $pkg failed"
  exit 77
fi
deb="$(ls "$work"/*.deb)"
dpkg -x "$deb" "$work/root"

vmlinuz="$(ls "$work"/root/boot/vmlinuz-* | head -n1)"
kver="${vmlinuz##*/vmlinuz-}"
moddir="$work/root/lib/modules/$kver"
[ -d "$moddir" ] || { say "the package has no lib/modules/$kver"; exit 1; }

# The bzImage carries the kernel as an xz stream; unpacked, it is an ELF file with a PVH note.
offset="$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$vmlinuz" | head -n1 | cut -d: -f1)" || true
[ -n "$offset" ] || { say "no xz stream in $vmlinuz"; exit 1; }
mkdir -p "$work/out/modules"
# xz reports trailing garbage after the stream; the image is whole when the ELF header is there.
tail -c +$((offset + 1)) "$vmlinuz" | xz -dc >"$work/out/vmlinux" 2>/dev/null || true
[ "$(head -c 4 "$work/out/vmlinux" | od -An -c | tr -d ' ')" = '177ELF' ] ||
  { say "the xz stream in $vmlinuz did not give an ELF image"; exit 1; }

# Module files by name: names in .modinfo use underscores where file names may have dashes.
declare -A file_of=()
while IFS= read -r f; do
  name="$(basename "$f" .ko)"
  file_of[${name//-/_}]="$f"
done < <(find "$moddir/kernel" -name '*.ko')
builtin_has() {
  [ -f "$moddir/modules.builtin" ] && grep -q "/${1//_/[-_]}\.ko$" "$moddir/modules.builtin"
}

declare -A state=()  # visiting / done
order=()
visit() {
  local m=$1 deps d
  case "${state[$m]:-}" in
    done) return 0 ;;
    visiting) say "a dependency cycle through $m"; return 1 ;;
  esac
  if [ -z "${file_of[$m]:-}" ]; then
    if builtin_has "$m"; then state[$m]="done"; return 0; fi
    say "module $m is neither in the package nor built in"
    return 1
  fi
  state[$m]=visiting
  deps="$(tr '\0' '\n' <"${file_of[$m]}" | sed -n 's/^depends=//p' | head -n1)"
  for d in ${deps//,/ }; do
    visit "${d//-/_}" || return 1
  done
  state[$m]="done"
  order+=("$m")
}
for m in "${roots[@]}"; do
  visit "$m"
done
for m in "${order[@]}"; do
  cp "${file_of[$m]}" "$work/out/modules/$m.ko"
done
printf '%s\n' "${order[@]}" >"$work/out/modules/load-order"
echo "$kver" >"$work/out/release"

rm -rf "$dir"
mv "$work/out" "$dir"
# The kernel of an earlier point release is not needed any more.
for old in "$cache"/linux-image-*/; do
  [ "${old%/}" = "$dir" ] || rm -rf "${old%/}"
done
say "cached $kver in $dir: ${order[*]}"
echo "$dir"
