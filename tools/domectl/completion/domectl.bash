# SPDX-License-Identifier: Apache-2.0
# bash completion for domectl: its commands, each command's options, the
# values of --trace, the machine's serial ports for --port (from
# `domectl ports --plain`) and files where a file goes. The commands and
# options are read from domectl's own help, so they are always the ones of
# the domectl being completed.

_domectl() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local program=${COMP_WORDS[0]}
    # "--trace=sh": bash splits at the '=' (COMP_WORDBREAKS).
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    case $prev in
    --port)
        local ports
        ports=$("$program" ports --plain 2>/dev/null)
        local IFS=$'\n'
        COMPREPLY=($(compgen -W "$ports" -- "$cur"))
        return
        ;;
    --trace)
        COMPREPLY=($(compgen -W "show hide mark" -- "$cur"))
        return
        ;;
    --mapping)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -W "gamepad stick" -- "$cur") $(compgen -f -- "$cur"))
        return
        ;;
    --library | --save | --joystick | --pty)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
        return
        ;;
    --address | --params | --listen)
        return
        ;;
    esac

    # The command: the first word that is no option nor --library's value.
    local command= i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        --library) ((i++)) ;;
        -*) ;;
        *)
            command=${COMP_WORDS[i]}
            break
            ;;
        esac
    done

    local help
    if [[ -z $command ]]; then
        help=$("$program" --help 2>/dev/null)
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$(sed -n 's/^  \(-.,\)\{0,1\}\(--[a-z0-9-]*\).*/\2/p' <<<"$help")" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$(sed -n '/^Subcommands:/,$s/^  \([a-z]\{1,\}\) .*/\1/p' <<<"$help")" -- "$cur"))
        fi
        return
    fi
    if [[ $command == help ]]; then
        help=$("$program" --help 2>/dev/null)
        COMPREPLY=($(compgen -W "$(sed -n '/^Subcommands:/,$s/^  \([a-z]\{1,\}\) .*/\1/p' <<<"$help")" -- "$cur"))
        return
    fi
    if [[ $cur == -* ]]; then
        help=$("$program" help "$command" 2>/dev/null)
        COMPREPLY=($(compgen -W "$(sed -n 's/^  \(-.,\)\{0,1\}\(--[a-z0-9-]*\).*/\2/p' <<<"$help") --library" -- "$cur"))
        return
    fi
    # A script, a capture: files.
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -F _domectl domectl
