# bash completion for krn570ctl                                   -*- shell-script -*-
# Commands, their options, the verbs of "ledger", the field names of "set" and "provision --set"
# (with their "="), serial
# ports for --port and the line speeds for --speed. A command's options may come before its name, as krn570ctl allows.

_krn570ctl_ports() {
    local port
    for port in /dev/tty[A-Z]* /dev/serial/by-id/*; do
        [[ -e $port ]] && printf '%s\n' "$port"
    done
}

_krn570ctl() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="new show set encode decode diff connect read write dump signal provision ports"
    commands+=" ledger"
    local verbs="status list release retire close import export"
    local fields="ApnPassword ApnServer ApnUserId PdpContext FtpGetPath FtpPutPath FtpPassword
        FtpServer FtpType FtpUserName IspPassword IspUserId SimPin FiscalMemoryType"
    local speeds="2400 4800 9600 14400 19200 28800 38400 57600 115200"
    local device_options="--port --speed --json --trace --trace-full --verbose"
    COMPREPLY=()

    # "--port=/dev/tt": bash splits the word at "=", unless COMP_WORDBREAKS lacks it; then the
    # option stays in front of what is completed.
    local before=""
    if [[ $prev == = && COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == --*=* ]]; then
        prev=${cur%%=*}
        before=$prev=
        cur=${cur#*=}
    fi
    case $prev in
    --port)
        local IFS=$'\n'
        COMPREPLY=($(compgen -P "$before" -W "$(_krn570ctl_ports)" -- "$cur"))
        if [[ ${#COMPREPLY[@]} -eq 0 ]]; then
            COMPREPLY=($(compgen -P "$before" -f -- "$cur"))
            compopt -o filenames 2>/dev/null
        fi
        return
        ;;
    --speed)
        COMPREPLY=($(compgen -P "$before" -W "$speeds" -- "$cur"))
        return
        ;;
    --set)
        COMPREPLY=($(compgen -P "$before" -W "$fields" -S = -- "$cur"))
        compopt -o nospace 2>/dev/null
        return
        ;;
    --values | --log | --trace)
        COMPREPLY=($(compgen -P "$before" -f -- "$cur"))
        compopt -o filenames 2>/dev/null
        return
        ;;
    --watch-dir)
        COMPREPLY=($(compgen -P "$before" -d -- "$cur"))
        compopt -o filenames 2>/dev/null
        return
        ;;
    --key | --shared)
        COMPREPLY=($(compgen -P "$before" -W "$fields" -- "$cur"))
        return
        ;;
    --state)
        COMPREPLY=($(compgen -P "$before" -W "free claimed done spent retired" -- "$cur"))
        return
        ;;
    --as)
        COMPREPLY=($(compgen -P "$before" -W "done spent" -- "$cur"))
        return
        ;;
    --count | --interval | --ledger | --reason)
        return
        ;;
    esac

    # The command, wherever it stands, and the plain words (files, assignments) after it.
    local command="" word i
    local -a plain=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
        --port | --speed | --count | --interval | --set | --values | --watch-dir | --log | --trace | \
            --key | --shared | --ledger | --state | --reason | --as) ((i++)) ;;
        = | -*) ;;
        *)
            if [[ -z $command && " $commands " == *" $word "* ]]; then
                command=$word
            elif [[ -n $command && ${COMP_WORDS[i + 1]} != = && ${COMP_WORDS[i - 1]} != = ]]; then
                plain+=("$word")
            fi
            ;;
        esac
    done

    local options
    case $command in
    "") options="--help --help-all --version $device_options" ;;
    new) options="--force" ;;
    show | ports) options="--json" ;;
    set | encode | decode | diff) options="" ;;
    connect | dump) options="$device_options" ;;
    read) options="$device_options --accept-bad-checksum" ;;
    write) options="$device_options --verify" ;;
    signal) options="$device_options --count --interval" ;;
    provision)
        options="$device_options --set --values --key --shared --ledger --skip-provisioned --watch
            --watch-dir --count --log --log-secrets"
        ;;
    ledger)
        case ${plain[0]:-} in
        status) options="--ledger --values --key --json" ;;
        list) options="--ledger --values --key --state --json --show-secrets" ;;
        release | retire) options="--ledger --values --reason --force" ;;
        close) options="--ledger --values --reason --force --as" ;;
        import) options="--ledger --key --shared" ;;
        export) options="--ledger --values --show-secrets" ;;
        *) options="" ;;
        esac
        ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--help $options" -- "$cur"))
        return
    fi
    case $command in
    "")
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        ;;
    set)
        if [[ ${#plain[@]} -eq 0 ]]; then
            COMPREPLY=($(compgen -f -- "$cur"))
            compopt -o filenames 2>/dev/null
        elif [[ $prev != = ]]; then
            COMPREPLY=($(compgen -W "$fields" -S = -- "$cur"))
            compopt -o nospace 2>/dev/null
        fi
        ;;
    connect | signal | ports) ;;
    ledger)
        if [[ ${#plain[@]} -eq 0 ]]; then
            COMPREPLY=($(compgen -W "$verbs" -- "$cur"))
        elif [[ ${plain[0]} == import ]]; then
            COMPREPLY=($(compgen -f -- "$cur"))
            compopt -o filenames 2>/dev/null
        fi
        ;;
    provision)
        # After "--set NAME=" comes a value, which no list holds; otherwise the base file.
        if [[ ${COMP_WORDS[COMP_CWORD - 1]} != = ]]; then
            COMPREPLY=($(compgen -f -- "$cur"))
            compopt -o filenames 2>/dev/null
        fi
        ;;
    *)
        COMPREPLY=($(compgen -f -- "$cur"))
        compopt -o filenames 2>/dev/null
        ;;
    esac
}

complete -F _krn570ctl krn570ctl
