#!/bin/sh
# How much of the machine the user service can reach, as systemd rates it without a running
# manager: no more than it does now (exposure 4.4 of 10), its files its user's alone and the
# home folder hidden but for the root. A systemd-analyze without --offline skips (77).
unit=$1
out=$(systemd-analyze security --user --offline=yes --threshold=44 "$unit" 2>&1)
status=$?
printf '%s\n' "$out"
case $out in
  *"unrecognized option"* | *"Unknown option"*) exit 77 ;;
esac
[ "$status" -eq 0 ] || exit 1
printf '%s\n' "$out" | grep -q 'UMask=.*only by service' || exit 1
printf '%s\n' "$out" | grep -q 'ProtectHome=.*fake empty home' || exit 1
