#!/usr/bin/env bash
# Answers the Firebird server package's question for the administrator's
# password before it is installed (without an answer it picks a random one).
# The value is the one the service uses by default ([FIREBIRD]
# SENHA_ADMINISTRADOR); set FIREBIRD_ADMIN_PASSWORD to preseed another.
set -euo pipefail
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
command -v debconf-set-selections >/dev/null || exit 0
pw=${FIREBIRD_ADMIN_PASSWORD:-masterkey}
printf 'firebird3.0-server shared/firebird/sysdba_password/first_install password %s\n' "$pw" \
  | as_root debconf-set-selections
