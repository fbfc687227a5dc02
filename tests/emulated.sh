#!/usr/bin/env bash
# emulated.sh ARCH COMMAND...: runs COMMAND where the kernel starts ARCH
# programs (arm64 or armhf) through qemu-user, so a test that starts a built
# program itself (through a shell, tmux or the launcher's exec) runs it as it
# would run a native one.
#
# The registration is binfmt_misc's, in a binfmt_misc instance of a user and
# mount namespace of our own (Linux 6.7 and later): nothing changes for the
# rest of the machine, and it needs no privilege. The user running the tests
# is root inside (uid 0 maps to the caller's own uid), as a mount needs; for a
# caller who is root already nothing differs. Where the namespace cannot be
# made but the machine has qemu registered already (Debian's qemu-user-binfmt
# with systemd), that registration serves.
set -euo pipefail
arch=$1
shift
case "$arch" in
  arm64)
    qemu=qemu-aarch64
    magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
    mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff' ;;
  armhf)
    qemu=qemu-arm
    magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00'
    mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff' ;;
  *)
    echo "emulated.sh: ARCH is arm64 or armhf, not '$arch'" >&2
    exit 2 ;;
esac
interpreter=$(command -v "$qemu") || { echo "emulated.sh: no $qemu (Debian package qemu-user)" >&2; exit 2; }
binfmt=/proc/sys/fs/binfmt_misc

if [ "${APPLY_EMULATED_NAMESPACE:-}" != "$arch" ]; then
  if unshare --user --map-root-user --mount mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null; then
    exec unshare --user --map-root-user --mount env APPLY_EMULATED_NAMESPACE="$arch" bash "$0" "$arch" "$@"
  fi
  if grep -qx enabled "$binfmt/$qemu" 2>/dev/null; then
    exec "$@"
  fi
  echo "emulated.sh: no binfmt_misc of a user namespace's own here (it needs Linux 6.7 and user" \
    "namespaces), and $qemu is not registered for the machine either (Debian's qemu-user-binfmt)" >&2
  exit 2
fi

# Inside the new namespaces: a private binfmt_misc with qemu for ARCH. P keeps
# the program's own argv[0].
mount -t binfmt_misc binfmt_misc "$binfmt"
printf ':%s:M::%s:%s:%s:P\n' "$qemu" "$magic" "$mask" "$interpreter" >"$binfmt/register"
unset APPLY_EMULATED_NAMESPACE
exec "$@"
