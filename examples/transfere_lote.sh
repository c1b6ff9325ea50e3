#!/bin/sh
# Exemplo de script de operação do VXFERCL: envia todos os arquivos de uma pasta e busca todos
# os arquivos que o servidor guarda para o operador.
#
# Uso: transfere_lote.sh PROGRAMA DOC_ENVIO PASTA_ENVIO PASTA_ENVIADOS DOC_RECEPCAO PASTA_RECEBIDOS
#   PROGRAMA         o caminho do VXFERCL (o operador já fez o logon com VXFERCL L)
#   DOC_ENVIO        o código do documento dos arquivos enviados (-D)
#   PASTA_ENVIO      cada arquivo desta pasta é enviado; só vai para PASTA_ENVIADOS quando o
#                    VXFERCL termina com o código 0
#   DOC_RECEPCAO     o código do documento dos arquivos recebidos (-D)
#   PASTA_RECEBIDOS  onde os arquivos recebidos são gravados (A + 7 dígitos do protocolo + .txt)
# Variáveis (opcionais):
#   VXFER_TENTATIVAS     tentativas por arquivo após uma falha de transmissão (padrão 3)
#   VXFER_PAUSA          segundos de espera entre as tentativas (padrão 60)
#   VXFER_OPCOES_ENVIO   opções a mais para o envio, por exemplo -V1048576 (volumes de 1 MiB)
# O script roda na pasta corrente, onde o VXFERCL grava o arquivo de número de protocolo.
#
# Códigos de saída do VXFERCL (README): 0 sucesso, 1 resultado próprio da rotina (V: nada a
# receber; E: arquivo em uso por outro processo), 2 falha durante o trabalho (a transmissão pode
# ser retomada), 3 entrada ou identificação recusada, 4 falha na partida (configuração, chaves),
# 5 erro de uso.
# Código de saída deste script: 0 tudo transferido; 1 algum arquivo ficou sem enviar ou receber;
# 4 ou 5 o VXFERCL não pôde trabalhar (nada mais é tentado).

if [ "$#" -ne 6 ]; then
  echo "uso: $0 PROGRAMA DOC_ENVIO PASTA_ENVIO PASTA_ENVIADOS DOC_RECEPCAO PASTA_RECEBIDOS" >&2
  exit 5
fi
programa=$1
doc_envio=$2
pasta_envio=$3
pasta_enviados=$4
doc_recepcao=$5
pasta_recebidos=$6
tentativas=${VXFER_TENTATIVAS:-3}
pausa=${VXFER_PAUSA:-60}
opcoes_envio=${VXFER_OPCOES_ENVIO:-}

pendentes=0

# Envia um arquivo. Depois de uma falha durante o trabalho (código 2) tenta de novo; com o
# arquivo base de recuperação (<arquivo>.tmi) a nova tentativa retoma (-R) do volume seguinte ao
# último que o servidor confirmou. Devolve o último código do VXFERCL.
enviar() {
  arquivo=$1
  tentativa=1
  retomada=
  while :; do
    # shellcheck disable=SC2086 # as opções a mais são palavras separadas
    "$programa" E "$arquivo" "-D$doc_envio" $opcoes_envio $retomada
    codigo=$?
    [ "$codigo" -eq 2 ] || return "$codigo"
    [ "$tentativa" -lt "$tentativas" ] || return "$codigo"
    tentativa=$((tentativa + 1))
    if [ -f "$arquivo.tmi" ]; then retomada=-R; else retomada=; fi
    echo "Falha na transmissão de $arquivo; nova tentativa ($tentativa de $tentativas) em $pausa s."
    sleep "$pausa"
  done
}

for arquivo in "$pasta_envio"/*; do
  [ -f "$arquivo" ] || continue
  case $arquivo in *.tmi | *.tmc | *.tmz | *.TMP) continue ;; esac  # arquivos de trabalho
  enviar "$arquivo"
  codigo=$?
  case $codigo in
    0)
      # A cópia do último volume (<arquivo>.TMP) que o VXFERCL deixa num envio em volumes sai
      # junto: é trabalho dele, não um arquivo a enviar.
      rm -f -- "$arquivo.TMP"
      mv -- "$arquivo" "$pasta_enviados/" || pendentes=$((pendentes + 1))
      ;;
    1) echo "Arquivo $arquivo em uso: fica para a próxima execução."; pendentes=$((pendentes + 1)) ;;
    3) echo "Arquivo $arquivo recusado: fica em $pasta_envio."; pendentes=$((pendentes + 1)) ;;
    4 | 5) echo "O VXFERCL não pôde trabalhar (código $codigo)."; exit "$codigo" ;;
    *) echo "Arquivo $arquivo não enviado (código $codigo)."; pendentes=$((pendentes + 1)) ;;
  esac
done

# Recepção: V diz se há arquivo esperando (0, e deixa o número do protocolo no arquivo de número
# de protocolo) ou não (1); R busca o arquivo desse protocolo. Repete até V responder 1.
falhas=0
while :; do
  "$programa" V
  codigo=$?
  [ "$codigo" -eq 1 ] && break
  case $codigo in
    0) ;;
    4 | 5) echo "O VXFERCL não pôde trabalhar (código $codigo)."; exit "$codigo" ;;
    *)
      echo "Verificação falhou (código $codigo)."
      pendentes=$((pendentes + 1))
      break
      ;;
  esac
  "$programa" R "$pasta_recebidos" "-D$doc_recepcao"
  codigo=$?
  case $codigo in
    0) falhas=0 ;;
    4 | 5) echo "O VXFERCL não pôde trabalhar (código $codigo)."; exit "$codigo" ;;
    *)
      # Sem progresso: o mesmo protocolo continua esperando; desiste depois das tentativas.
      falhas=$((falhas + 1))
      if [ "$falhas" -ge "$tentativas" ]; then
        echo "Recepção falhou (código $codigo); fica para a próxima execução."
        pendentes=$((pendentes + 1))
        break
      fi
      echo "Recepção falhou (código $codigo); nova tentativa em $pausa s."
      sleep "$pausa"
      ;;
  esac
done

if [ "$pendentes" -gt 0 ]; then
  echo "$pendentes pendência(s): veja as mensagens acima e o VXFERCL.LOG."
  exit 1
fi
exit 0
